#pragma once
// CStatusLine: the status line of the Update and Ver. Management pages, a read-only rich text
// line. Its first word (the text of "status" plus one more character of the first text it is
// given) stands as a bold label; every later status text replaces what follows the label.
//
//   Status  Searching for the latest update information     first text, label "Status "
//   Status Processing:Audi                                  ShowStatus("Processing:Audi")

#include <QTextEdit>

namespace kest::ui {

class CStatusLine final : public QTextEdit {
  Q_OBJECT

 public:
  explicit CStatusLine(QWidget* parent = nullptr);

  // The first text: its leading `labelLength` characters become the label.
  void SetInitialText(const QString& text, int labelLength);
  // Replaces everything after the label.
  void ShowStatus(const QString& text);
  const QString& label() const { return label_; }
  const QString& status() const { return status_; }

 signals:
  // Every status text as it is shown, also one that a later text replaces at once.
  void statusShown(const QString& status);

 private:
  void Render();

  QString label_;
  QString status_;
};

}  // namespace kest::ui
