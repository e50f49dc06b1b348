#pragma once
// UpdateButton: the Update page's state as its button 1001 follows it, with no widgets. The
// page tells it what happened (On) and asks it what a press means now (Press) and which text
// the button shows (TextKey); it acts on the job and the controls itself.
//
//   state                  a press                        the button reads
//   0  not set up yet      nothing                        "updatingselectedproject"
//   1  ready               starts the run                 "updatingselectedproject"
//   2  update running      pauses it                      "end"
//   3  paused by the user  resumes it                     "continue"
//   4  paused for room     resumes it once there is room  "continue"
//
// The end of the work (its 100 %) brings any state back to 1.

namespace kest::ui {

class UpdateButton final {
 public:
  enum State { kNotSetUp = 0, kReady = 1, kRunning = 2, kPausedByUser = 3, kPausedForRoom = 4 };

  enum class Event {
    kReady,       // a search started, or the work ended
    kRunStarted,  // the run's worker started
    kPaused,      // the user paused the run's job
    kResumed,     // the job goes on after a pause of either kind
    kCardFull,    // the run paused its job itself for room on the card
  };

  enum class Action { kNothing, kStartRun, kPause, kResume, kResumeWhenRoom };

  State state() const { return state_; }
  void On(Event event);
  // What a press of the button asks for in this state.
  Action Press() const;
  // The key of the button's text in the language table.
  const char* TextKey() const;

 private:
  State state_ = kNotSetUp;
};

}  // namespace kest::ui
