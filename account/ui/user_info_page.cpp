/*
 * Shows and edits the member's contact record. LoadUserRecord fetches the record on the window's
 * thread under a wait cursor, and ShowRecord copies it into the four fields. ModifyCommand checks
 * the typed values with CheckUserInfoChange, then sends them on a worker through request_ with
 * copies of the session and server. The callback re-enables the button and shows the message for
 * the answer code. Every show and hide calls ShowRecord again, so the fields return to the last
 * loaded record.
 */
#include "account/ui/user_info_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui-kit/busy_sign.h"
#include "ui-kit/center_edit_text.h"
#include "ui-kit/dialog_units.h"
#include "ui-kit/message_box.h"
#include "ui-kit/page_key_filter.h"
#include "ui-kit/proportional_layout.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"
#include "ui-kit/ui_text.h"
#include "ui-kit/wait_cursor.h"

namespace kest::ui {

CUserInfo::CUserInfo(QWidget* parent, CMainWindowLink* mainWindow, const PageContext& context)
    : QWidget(parent),
      session_(context.session),
      server_(context.server),
      request_(this, mainWindow) {
  setObjectName("page169");
  resize(DluSize(579, 314));
  name_edit_ = AddField(name_label_, "name", 79, 84);
  phone_edit_ = AddField(phone_label_, "userphone", 104, 110);
  email_edit_ = AddField(email_label_, "useremail", 132, 136);
  address_edit_ = AddField(address_label_, "useraddr", 156, 161);
  // The edit itself refuses a name longer than kUserNameMaxLength.
  name_edit_->setMaxLength(static_cast<int>(kUserNameMaxLength));

  modify_button_ = new QPushButton(Tr("modifyinfo"), this);
  modify_button_->setGeometry(DluRect(227, 186, 49, 18));
  modify_button_->setProperty("primary", true);
  clear_button_ = new QPushButton(Tr("clear"), this);
  clear_button_->setGeometry(DluRect(293, 186, 49, 18));
  for (QPushButton* button : {modify_button_, clear_button_}) {
    button->setCursor(Qt::PointingHandCursor);
  }
  connect(modify_button_, &QPushButton::clicked, this, &CUserInfo::ModifyCommand);
  connect(clear_button_, &QPushButton::clicked, this, &CUserInfo::ClearCommand);
  busy_ = new CBusySign(this);

  InstallPageKeyFilter(this, {name_edit_, phone_edit_, email_edit_, address_edit_},
                       [this] { ModifyCommand(); });
  InstallProportionalLayout(this);
  KeepLabelColumnFitted({name_label_, phone_label_, email_label_, address_label_});
  KeepTextsFitted(this);
}

QLineEdit* CUserInfo::AddField(QLabel*& label, const char* captionKey, int top, int labelTop) {
  auto* edit = new QLineEdit(this);
  edit->setGeometry(DluRect(231, top, 113, 17));
  label = new QLabel(Tr(captionKey), this);
  label->setGeometry(LabelBeside(DluRect(165, labelTop, 56, 15), edit->geometry()));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CenterEditText(edit);
  return edit;
}

void CUserInfo::LoadUserRecord() {
  {
    WaitCursor waiting;
    // A record that did not come leaves the fields as they were.
    static_cast<void>(kest::LoadUserRecord(session_, record_, server_));
  }
  // This runs even after a failed load, so the fields return to the previous record and any typing
  // is dropped.
  ShowRecord();
}

void CUserInfo::ShowRecord() {
  name_edit_->setText(Q(record_.name));
  address_edit_->setText(Q(record_.address));
  email_edit_->setText(Q(record_.email));
  phone_edit_->setText(Q(record_.phone));
}

void CUserInfo::ModifyCommand() {
  // Enter in a field can reach here while a change is running, so the running request is checked
  // for directly.
  if (request_.Running()) return;
  // The values follow UserRecord's field order: name, phone, email, address.
  UserRecord typed{S(name_edit_->text()), S(phone_edit_->text()), S(email_edit_->text()),
                   S(address_edit_->text())};
  std::string refusal = CheckUserInfoChange(typed);
  if (!refusal.empty()) {
    ShowInformation(this, Tr(refusal));
    return;
  }
  // The request runs on a worker with its own copy of the session; the window stays live.
  modify_button_->setEnabled(false);
  // Only the modify button is disabled. Clear stays usable during the request, and emptying the
  // fields does not touch the copy already sent.
  busy_->Start(clear_button_);
  // The session and server are copied because the lambda runs on a worker; the page's session_ is
  // not read from there.
  request_.Start([session = session_, typed, server = server_] {
                   return ChangeUserInfo(session, typed, server);
                 },
                 [this](int32_t code) {
                   busy_->Stop();
                   modify_button_->setEnabled(true);
                   // On success the fields keep what was sent; the record follows at the next
                   // load.
                   ShowInformation(this, Tr(UserInfoChangeMessageKey(code)));
                 });
}

void CUserInfo::ClearCommand() {
  // Only the edits are emptied; record_ keeps the loaded values, and the next show or hide brings
  // them back.
  for (QLineEdit* edit : {name_edit_, phone_edit_, email_edit_, address_edit_}) edit->clear();
}

void CUserInfo::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The base handler runs first, and then the fields are refilled from record_.
  ShowRecord();
}

void CUserInfo::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  ShowRecord();
}

void CUserInfo::paintEvent(QPaintEvent*) {
  QRect form = name_label_->geometry().united(name_edit_->geometry());
  for (QLabel* label : {phone_label_, email_label_, address_label_}) form |= label->geometry();
  // The panel covers the name row, every label and the clear button, which together span the form.
  PaintFormPanel(this, form.united(clear_button_->geometry()), 48, 40);
}

}  // namespace kest::ui
