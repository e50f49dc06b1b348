#pragma once
// CUserInfo: the member's contact details under the Home tab after login. It shows the record
// of the last load; the user may edit the four fields and send the change, or clear them.
// Whenever the page is shown or hidden the fields show the loaded record again, so unsaved
// typing is dropped.

#include <QWidget>

#include "account/user_info.h"
#include "server/login_session.h"
#include "ui-kit/page_context.h"
#include "ui-kit/page_request.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kest::ui {

class CBusySign;
class CMainWindowLink;

class CUserInfo final : public QWidget {
  Q_OBJECT

 public:
  // Page switching is locked through `mainWindow` while a change is on its way.
  CUserInfo(QWidget* parent, CMainWindowLink* mainWindow, const PageContext& context);

  // Loads the record with the session's account and password (blocks the window until the
  // answer is there) and puts it into the fields. A failed load shows nothing and keeps the
  // record as it was.
  void LoadUserRecord();
  // Button 1024, or Enter in one of the four fields. The change runs on a worker while the
  // busy sign turns; a command while it runs is ignored.
  void ModifyCommand();
  bool RequestRunning() const { return request_.Running(); }
  // Button 1025: empties the four fields; the record stays.
  void ClearCommand();

  const UserRecord& record() const { return record_; }
  QLineEdit* nameEdit() const { return name_edit_; }        // 1039
  QLineEdit* phoneEdit() const { return phone_edit_; }      // 1056
  QLineEdit* emailEdit() const { return email_edit_; }      // 1040
  QLineEdit* addressEdit() const { return address_edit_; }  // 1058
  QPushButton* modifyButton() const { return modify_button_; }
  QPushButton* clearButton() const { return clear_button_; }
  CBusySign* busySign() const { return busy_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* AddField(QLabel*& label, const char* captionKey, int top, int labelTop);
  void ShowRecord();

  LoginSession& session_;  // the program's: loading the record updates it
  const ServerAccess& server_;
  UserRecord record_;
  QLabel* name_label_ = nullptr;
  QLineEdit* name_edit_ = nullptr;
  QLabel* phone_label_ = nullptr;
  QLineEdit* phone_edit_ = nullptr;
  QLabel* email_label_ = nullptr;
  QLineEdit* email_edit_ = nullptr;
  QLabel* address_label_ = nullptr;
  QLineEdit* address_edit_ = nullptr;
  QPushButton* modify_button_ = nullptr;
  QPushButton* clear_button_ = nullptr;
  CBusySign* busy_ = nullptr;
  CPageRequest request_;
};

}  // namespace kest::ui
