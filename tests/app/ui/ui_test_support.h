#pragma once
// Helpers of the window tests: an environment of the test's own (temporary folder, option.ini,
// the English table, an empty session) and an answerer for the modal message boxes that the
// windows show.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

class QWidget;

namespace kest::ui {
class CKestHelperDlg;
}

namespace kest::test {

// Per test: TMPDIR, option.ini in a folder of its own, the interface table of `language`
// loaded from the source tree with Qt's own texts and the fonts in that language, the
// program's style, an empty login session and no package languages.
class UiTestEnvironment final {
 public:
  explicit UiTestEnvironment(const std::string& language = "en");
  ~UiTestEnvironment();

  const std::string& folder() const { return dir_.path(); }
  std::string optionFile() const { return dir_ / "option.ini"; }

 private:
  ScopedTmpDir tmp_;
  TempDir dir_{"kest-ui"};
};

// While it lives, the desktop folder is /tmp (through an XDG_CONFIG_HOME of its own), so that
// every folder a test makes may be a card.
class TmpDesktop final {
 public:
  TmpDesktop();
  ~TmpDesktop();

 private:
  TempDir config_{"kest-config"};
};

// Logs in on the home page of `window` as a user does: the login view's fields filled, its
// button pressed; true once the tabs have unlocked and the login worker has ended.
bool LogInOnHomePage(ui::CKestHelperDlg& window, const QString& account,
                     const QString& password);

// Answers every QMessageBox that opens while it lives: records its text, then presses the
// next button of the queue (OK when the queue is empty; Yes/No boxes take the queued answer).
class ModalAnswerer final : public QObject {
 public:
  ModalAnswerer();
  ~ModalAnswerer() override;

  void Queue(QMessageBox::StandardButton answer) { answers_.push_back(answer); }
  const QStringList& texts() const { return texts_; }
  QString last() const { return texts_.isEmpty() ? QString() : texts_.last(); }
  int count() const { return static_cast<int>(texts_.size()); }
  void Clear() { texts_.clear(); }
  // Called with each box before it is answered (to look at the windows while it is open).
  void OnBox(std::function<void(QMessageBox*)> look) { look_ = std::move(look); }
  // Waits (serving events) until `n` boxes have been answered; false after a generous limit.
  bool WaitForCount(int n);

 private:
  void Poll();

  QTimer timer_;
  std::deque<QMessageBox::StandardButton> answers_;
  std::function<void(QMessageBox*)> look_;
  QStringList texts_;
};

// Answers the next visible top-level widget of type T (a dialog a page opens, such as the card
// folder dialog or the folder browser) with `answer`, once, from the event loop.
template <typename T>
class DialogAnswerer final : public QObject {
 public:
  explicit DialogAnswerer(std::function<void(T*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }
  bool answered() const { return answered_; }

 private:
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<T*>(widget);
      if (!dialog || !dialog->isVisible()) continue;
      timer_.stop();
      answered_ = true;
      answer_(dialog);
      return;
    }
  }

  QTimer timer_;
  std::function<void(T*)> answer_;
  bool answered_ = false;
};

// Saves a picture of `widget` as <screenshot folder>/<name>.png (the build folder of the
// tests; `name` may name a subfolder); returns the path.
QString SaveScreenshot(QWidget* widget, const QString& name);

// The text of a language key in the table in use.
QString Lang(const char* key);

}  // namespace kest::test
