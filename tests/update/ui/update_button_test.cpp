// The Update page's button as a state machine, without widgets: every state meets every event,
// and each state says what a press does and what the button reads.

#include <QTest>

#include "update/ui/update_button.h"

using kest::ui::UpdateButton;
using State = UpdateButton::State;
using Event = UpdateButton::Event;
using Action = UpdateButton::Action;

Q_DECLARE_METATYPE(UpdateButton::State)
Q_DECLARE_METATYPE(UpdateButton::Event)
Q_DECLARE_METATYPE(UpdateButton::Action)

namespace {

// A button brought into `state` by the events the page sends on the way there.
UpdateButton ButtonIn(State state) {
  UpdateButton button;
  auto send = [&](std::initializer_list<Event> events) {
    for (Event e : events) button.On(e);
  };
  switch (state) {
    case State::kNotSetUp: break;
    case State::kReady: send({Event::kReady}); break;
    case State::kRunning: send({Event::kReady, Event::kRunStarted}); break;
    case State::kPausedByUser: send({Event::kReady, Event::kRunStarted, Event::kPaused}); break;
    case State::kPausedForRoom:
      send({Event::kReady, Event::kRunStarted, Event::kCardFull});
      break;
  }
  return button;
}

}  // namespace

class UpdateButtonTest : public QObject {
  Q_OBJECT

 private slots:
  void EventsMoveTheState_data();
  void EventsMoveTheState();
  void EachStateSaysWhatAPressDoes_data();
  void EachStateSaysWhatAPressDoes();
};

void UpdateButtonTest::EventsMoveTheState_data() {
  QTest::addColumn<State>("from");
  QTest::addColumn<Event>("event");
  QTest::addColumn<State>("to");
  struct Row {
    const char* name;
    State from;
    Event event;
    State to;
  };
  const Row rows[] = {
      // The first search, and the end of every piece of work.
      {"not set up, ready", State::kNotSetUp, Event::kReady, State::kReady},
      {"ready, ready", State::kReady, Event::kReady, State::kReady},
      {"running, ends", State::kRunning, Event::kReady, State::kReady},
      {"paused, ends", State::kPausedByUser, Event::kReady, State::kReady},
      {"waiting for room, ends", State::kPausedForRoom, Event::kReady, State::kReady},
      // A run starts only from ready.
      {"ready, run", State::kReady, Event::kRunStarted, State::kRunning},
      {"not set up, run", State::kNotSetUp, Event::kRunStarted, State::kNotSetUp},
      {"paused, run", State::kPausedByUser, Event::kRunStarted, State::kPausedByUser},
      // Only a running run pauses.
      {"running, pause", State::kRunning, Event::kPaused, State::kPausedByUser},
      {"ready, pause", State::kReady, Event::kPaused, State::kReady},
      {"waiting for room, pause", State::kPausedForRoom, Event::kPaused, State::kPausedForRoom},
      // Either pause ends in a running run.
      {"paused, resume", State::kPausedByUser, Event::kResumed, State::kRunning},
      {"waiting for room, resume", State::kPausedForRoom, Event::kResumed, State::kRunning},
      {"ready, resume", State::kReady, Event::kResumed, State::kReady},
      {"running, resume", State::kRunning, Event::kResumed, State::kRunning},
      // A full card comes from a run, also one the user paused meanwhile.
      {"running, card full", State::kRunning, Event::kCardFull, State::kPausedForRoom},
      {"paused, card full", State::kPausedByUser, Event::kCardFull, State::kPausedForRoom},
      {"ready, card full", State::kReady, Event::kCardFull, State::kReady},
      {"not set up, card full", State::kNotSetUp, Event::kCardFull, State::kNotSetUp},
  };
  for (const Row& row : rows) QTest::newRow(row.name) << row.from << row.event << row.to;
}

void UpdateButtonTest::EventsMoveTheState() {
  QFETCH(State, from);
  QFETCH(Event, event);
  QFETCH(State, to);
  UpdateButton button = ButtonIn(from);
  QCOMPARE(button.state(), from);
  button.On(event);
  QCOMPARE(button.state(), to);
}

void UpdateButtonTest::EachStateSaysWhatAPressDoes_data() {
  QTest::addColumn<State>("state");
  QTest::addColumn<Action>("press");
  QTest::addColumn<QString>("textKey");
  QTest::newRow("not set up") << State::kNotSetUp << Action::kNothing
                              << "updatingselectedproject";
  QTest::newRow("ready") << State::kReady << Action::kStartRun << "updatingselectedproject";
  QTest::newRow("running") << State::kRunning << Action::kPause << "end";
  QTest::newRow("paused") << State::kPausedByUser << Action::kResume << "continue";
  QTest::newRow("waiting for room") << State::kPausedForRoom << Action::kResumeWhenRoom
                                    << "continue";
}

void UpdateButtonTest::EachStateSaysWhatAPressDoes() {
  QFETCH(State, state);
  QFETCH(Action, press);
  QFETCH(QString, textKey);
  const UpdateButton button = ButtonIn(state);
  QCOMPARE(button.Press(), press);
  QCOMPARE(QString::fromUtf8(button.TextKey()), textKey);
}

QTEST_APPLESS_MAIN(UpdateButtonTest)
#include "update_button_test.moc"
