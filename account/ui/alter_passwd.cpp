/*
 * Builds the Password Reset page and sends its change on a worker through request_. Every show or
 * hide refills the serial box from the session when needed and switches the two new-password
 * fields between a member's hidden entry and the dealer's visible default. ChangeCommand reads the
 * fields and runs CheckPasswordChange. It then starts the dealer reset or the member change with
 * copies of the session and server. The completion callback, on the page's thread, restores the
 * button and shows the text for the answer's key. A successful member change hides the page and
 * ends the session through the main window.
 */
#include "account/ui/alter_passwd.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "account/password_change.h"
#include "ui-kit/busy_sign.h"
#include "ui-kit/combo_completion.h"
#include "ui-kit/dialog_units.h"
#include "ui-kit/main_window_link.h"
#include "ui-kit/message_box.h"
#include "ui-kit/page_key_filter.h"
#include "ui-kit/proportional_layout.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"
#include "ui-kit/ui_text.h"

namespace kest::ui {

namespace {

// The session's serial numbers in the order of a sorted box (letter case ignored).
QStringList SortedSerials(const LoginSession& session) {
  QStringList serials;
  for (const std::string& serial : session.serialNumbers) serials << Q(serial);
  // The list is sorted case-insensitively, so the comparison with the box contents in OnShowWindow
  // does not depend on the order of the session's list.
  serials.sort(Qt::CaseInsensitive);
  return serials;
}

}  // namespace

CAlterPasswd::CAlterPasswd(QWidget* parent, CMainWindowLink& mainWindow,
                           const PageContext& context)
    : QWidget(parent),
      main_window_(mainWindow),
      session_(context.session),
      server_(context.server),
      request_(this, &mainWindow) {
  setObjectName("page168");
  resize(DluSize(582, 308));

  serial_box_ = new CComboCompletion(this);
  serial_box_->setGeometry(DluRect(258, 60, 112, 18));
  serial_label_ = new QLabel(QStringLiteral("SN"), this);
  serial_label_->setGeometry(LabelBeside(DluRect(196, 61, 60, 13), serial_box_->geometry()));
  serial_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The box stays disabled until OnShowWindow finds a dealer session.
  serial_box_->setEnabled(false);
  // The arguments are the edit's top and the label's top in dialog units; each label sits a few
  // units lower so that its text lines up with the edit.
  old_edit_ = AddPasswordField(old_label_, "oldcode", 89, 92);
  new_edit_ = AddPasswordField(new_label_, "newcode", 118, 121);
  confirm_edit_ = AddPasswordField(confirm_label_, "newrcode", 147, 150);
  change_button_ = new QPushButton(Tr("savecode"), this);
  change_button_->setGeometry(DluRect(260, 176, 84, 19));
  change_button_->setProperty("primary", true);
  change_button_->setCursor(Qt::PointingHandCursor);
  connect(change_button_, &QPushButton::clicked, this, &CAlterPasswd::ChangeCommand);
  busy_ = new CBusySign(this);

  // Enter in any of the three password fields runs ChangeCommand; the serial box is not in this
  // list.
  InstallPageKeyFilter(this, {old_edit_, new_edit_, confirm_edit_}, [this] { ChangeCommand(); });
  InstallProportionalLayout(this);
  KeepLabelColumnFitted({serial_label_, old_label_, new_label_, confirm_label_});
  KeepTextsFitted(this);
}

QLineEdit* CAlterPasswd::AddPasswordField(QLabel*& label, const char* captionKey, int top,
                                          int labelTop) {
  auto* edit = new QLineEdit(this);
  edit->setGeometry(DluRect(258, top, 112, 18));
  label = new QLabel(Tr(captionKey), this);
  label->setGeometry(LabelBeside(DluRect(196, labelTop, 60, 13), edit->geometry()));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

void CAlterPasswd::showEvent(QShowEvent* event) {
  OnShowWindow();
  QWidget::showEvent(event);
}

void CAlterPasswd::hideEvent(QHideEvent* event) {
  // OnShowWindow runs on hide as well as on show, so the box and fields follow the session at both
  // moments.
  OnShowWindow();
  QWidget::hideEvent(event);
}

void CAlterPasswd::OnShowWindow() {
  const LoginSession& session = session_;
  // Filled when empty, and again when a later login brought other scanners: a list left from
  // the previous account would offer serial numbers this account cannot reset.
  QStringList serials = SortedSerials(session);
  QStringList held;
  for (int i = 0; i < serial_box_->count(); ++i) held << serial_box_->itemText(i);
  // For example, a box holding "A1","b2" and a session with "B2","c3" sort differently, so the box
  // is refilled. An empty session list leaves a filled box as it is.
  if (serial_box_->count() == 0 || (!serials.isEmpty() && held != serials)) {
    serial_box_->clear();
    serial_box_->addItems(serials);
    // Selecting the first item makes currentText a real serial for ChangeCommand.
    if (serial_box_->count() > 0) serial_box_->setCurrentIndex(0);
  }
  if (session.IsDealer()) {
    serial_box_->setEnabled(true);
    for (QLineEdit* edit : {new_edit_, confirm_edit_}) {
      // Both fields get the same text, so the length and confirmation checks in
      // CheckPasswordChange pass without the dealer typing anything.
      edit->setText(kDealerDefaultPassword);
      edit->setEchoMode(QLineEdit::Normal);
      edit->setEnabled(false);
    }
    dealer_view_ = true;
  } else {
    serial_box_->setEnabled(false);
    // dealer_view_ makes the fields be cleared only when switching from a dealer to a member, so a
    // member's typing is not wiped on every show or hide.
    if (dealer_view_) {
      // A member logged in after a dealer in the same run: the fields must take the member's
      // new password again, hidden as they were.
      for (QLineEdit* edit : {new_edit_, confirm_edit_}) {
        edit->clear();
        edit->setEchoMode(QLineEdit::Password);
        edit->setEnabled(true);
      }
      dealer_view_ = false;
    }
  }
}

void CAlterPasswd::ChangeCommand() {
  // The Enter path can arrive here while the button is disabled, so a running request is checked
  // for directly.
  if (request_.Running()) return;
  const LoginSession& session = session_;
  // The values follow PasswordChangeInput's field order: serial, old, new, confirmation.
  PasswordChangeInput input{S(serial_box_->currentText()), S(old_edit_->text()),
                            S(new_edit_->text()), S(confirm_edit_->text())};
  std::string refusal = CheckPasswordChange(session, input);
  if (!refusal.empty()) {
    ShowInformation(this, Tr(refusal));
    return;
  }
  // The request runs on a worker with its own copy of the session; the window stays live.
  change_button_->setEnabled(false);
  busy_->Start(change_button_);
  if (session.IsDealer()) {
    // The worker lambda captures by value the session, the serial and a copy of the server. The
    // completion lambda uses `this` on the page's thread.
    request_.Start([session, serial = input.serial, server = server_] {
      return ResetPasswordByDealer(session, serial, server);
    }, [this](int32_t code) {
      RequestEnded();
      ShowInformation(this, Tr(DealerResetMessageKey(code)));
      // After a dealer reset only the dealer's own password is cleared; the new-password fields
      // keep showing the default.
      if (code == 0) old_edit_->clear();
    });
    return;
  }
  request_.Start([session, input, server = server_] {
    // The confirmation is sent as the new password; CheckPasswordChange has already required it to
    // equal newPassword.
    return ChangeMemberPassword(session, input.confirmation, input.oldPassword, server);
  }, [this](int32_t code) {
    RequestEnded();
    ShowInformation(this, Tr(MemberPasswordMessageKey(code)));
    if (code != 0) return;
    // The new password holds from the next login on: the session ends here.
    hide();
    for (QLineEdit* edit : {old_edit_, new_edit_, confirm_edit_}) edit->clear();
    main_window_.SessionEnded();
  });
}

void CAlterPasswd::RequestEnded() {
  busy_->Stop();
  change_button_->setEnabled(true);
}

void CAlterPasswd::paintEvent(QPaintEvent*) {
  QRect form = serial_label_->geometry().united(serial_box_->geometry());
  // The password edits share the serial box's columns, so the labels, serial box and button
  // together span the whole form.
  for (QLabel* label : {old_label_, new_label_, confirm_label_}) form |= label->geometry();
  PaintFormPanel(this, form.united(change_button_->geometry()), 48, 40);
}

}  // namespace kest::ui
