#include "update/ui/update_button.h"

namespace kest::ui {

void UpdateButton::On(Event event) {
  switch (event) {
    case Event::kReady: state_ = kReady; return;
    case Event::kRunStarted:
      if (state_ == kReady) state_ = kRunning;
      return;
    case Event::kPaused:
      if (state_ == kRunning) state_ = kPausedByUser;
      return;
    case Event::kResumed:
      if (state_ == kPausedByUser || state_ == kPausedForRoom) state_ = kRunning;
      return;
    case Event::kCardFull:
      // Also when the user paused first: the run waits for room now, and a press must check
      // for it before the run goes on.
      if (state_ == kRunning || state_ == kPausedByUser) state_ = kPausedForRoom;
      return;
  }
}

UpdateButton::Action UpdateButton::Press() const {
  switch (state_) {
    case kNotSetUp: return Action::kNothing;
    case kReady: return Action::kStartRun;
    case kRunning: return Action::kPause;
    case kPausedByUser: return Action::kResume;
    case kPausedForRoom: return Action::kResumeWhenRoom;
  }
  return Action::kNothing;
}

const char* UpdateButton::TextKey() const {
  switch (state_) {
    case kRunning: return "end";
    case kPausedByUser:
    case kPausedForRoom: return "continue";
    case kNotSetUp:
    case kReady: break;
  }
  return "updatingselectedproject";
}

}  // namespace kest::ui
