/*
 * Installs a page-wide key filter. The filter object is a child of the page, so it dies with it;
 * it watches only key presses sent to the page itself, swallows Escape, and turns Enter into the
 * main command only while the window's focus is inside one of the given inputs.
 */
#include "ui-kit/page_key_filter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace kest::ui {

namespace {

class PageKeyFilter final : public QObject {
 public:
  PageKeyFilter(QWidget* page, std::vector<QWidget*> inputs, std::function<void()> command)
      : QObject(page), page_(page), command_(std::move(command)) {
    for (QWidget* input : inputs) inputs_.emplace_back(input);
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
      // Only the buttons present when the filter is installed lose their default role.
      button->setAutoDefault(false);
      button->setDefault(false);
    }
    page->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != page_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape:
        // Consumed, so Escape never reaches a dialog that would close on it.
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (FocusInInput() && command_) command_();
        // Enter is consumed whether or not the command ran.
        return true;
      default:
        return false;
    }
  }

 private:
  bool FocusInInput() const {
    // The focus within the page's window: the key came from there, also while a box that was
    // just closed has not yet given the window back its activation.
    QWidget* focus = page_->window()->focusWidget();
    for (const QPointer<QWidget>& input : inputs_) {
      // A deleted input reads as null through QPointer and is skipped; a focused child of an input
      // counts as the input.
      if (input && focus && (focus == input || input->isAncestorOf(focus))) return true;
    }
    return false;
  }

  QWidget* page_;
  std::vector<QPointer<QWidget>> inputs_;
  std::function<void()> command_;
};

}  // namespace

void InstallPageKeyFilter(QWidget* page, std::vector<QWidget*> inputFields,
                          std::function<void()> mainCommand) {
  if (page) new PageKeyFilter(page, std::move(inputFields), std::move(mainCommand));
}

}  // namespace kest::ui
