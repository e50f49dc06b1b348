/*
 * Hosts the login view and the member details as children over the same rectangle and shows one at
 * a time. A successful login announces the session, loads the record and swaps to the details.
 * Ending the session swaps back.
 */
#include "account/ui/pell_page_index.h"

#include <QLineEdit>

#include "account/ui/user_info_page.h"
#include "ui-kit/dialog_units.h"

namespace kest::ui {

CPellPageindex::CPellPageindex(QWidget* parent, CMainWindowLink& mainWindow,
                               const PageContext& context)
    : QWidget(parent), main_window_(mainWindow) {
  resize(DluSize(580, 311));
  user_info_ = new CUserInfo(this, &main_window_, context);
  // The page passes itself as the login's owner, so the login's reports come back to
  // OnLoginSucceeded and OnLoginFailed.
  login_ = new CUserLogin(this, *this, context);
  // Both views fill the home page's area (and more): the page clips them.
  const QRect area(0, 0, 1200, 600);
  user_info_->setGeometry(area);
  login_->setGeometry(area);
  login_->show();
  user_info_->hide();
}

void CPellPageindex::OnLoginSucceeded() {
  const std::string name = login_->userName().toStdString();
  main_window_.SessionStarted(name);
  // The record is loaded before the details are shown, so the fields already hold it when they
  // appear.
  user_info_->LoadUserRecord();
  user_info_->show();
  login_->hide();
}

void CPellPageindex::OnSessionEnded() {
  login_->show();
  user_info_->hide();
}

void CPellPageindex::ClearLoginPassword() { login_->passwordEdit()->clear(); }

}  // namespace kest::ui
