#pragma once
// CStatusLine: the status line of the Update and Ver. Management pages, a read-only rich text
// line. Its first word (the text of "status" plus one more character of the first text it is
// given) stands as a bold label; every later status text replaces what follows the label. The
// line stands in the middle of the band's height in every language.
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

 protected:
  void resizeEvent(QResizeEvent* event) override;

 signals:
  // Every status text as it is shown, also one that a later text replaces at once.
  void statusShown(const QString& status);

 private:
  void Render();
  void CentreText();

  QString label_;
  QString status_;
  int label_points_ = 0;  // the label's size; smaller while the band is lower than its line
};

}  // namespace kest::ui
