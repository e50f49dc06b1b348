#include "account/ui/user_login.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QThread>

#include <algorithm>

#include "account/login_run.h"
#include "ui-kit/busy_sign.h"
#include "ui-kit/dialog_units.h"
#include "ui-kit/images.h"
#include "ui-kit/message_box.h"
#include "ui-kit/page_key_filter.h"
#include "ui-kit/proportional_layout.h"
#include "ui-kit/run_on_thread.h"
#include "ui-kit/self_pstatic.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"
#include "ui-kit/ui_text.h"
#include "settings/option_file.h"

namespace kest::ui {

// The worker's reports, each handled on the page's thread while the worker waits.
class CUserLogin::Reporter final : public LoginReporter {
 public:
  // `session` is the worker's own, filled by the login; it becomes the application's session
  // on the page's thread when the login succeeded.
  Reporter(CUserLogin* page, const LoginSession& session) : page_(page), session_(session) {}

  void ShowMessage(const std::string& text) override {
    RunOnThreadAndWait(page_, [this, &text] {
      if (page_->closing_) return;
      // The box is the answer: the busy sign must not stand over it.
      page_->busy_->Stop();
      ShowInformation(page_, Q(text));
    });
  }
  void LoginSucceeded() override {
    RunOnThreadAndWait(page_, [this] {
      page_->session_ = session_;
      if (!page_->closing_) page_->owner_.OnLoginSucceeded();
    });
  }
  void LoginFailed() override {
    RunOnThreadAndWait(page_, [this] {
      if (!page_->closing_) page_->owner_.OnLoginFailed();
    });
  }

 private:
  CUserLogin* page_;
  const LoginSession& session_;
};

CUserLogin::CUserLogin(QWidget* parent, CLoginOwner& owner, const PageContext& context)
    : QWidget(parent), owner_(owner), session_(context.session), server_(context.server) {
  setObjectName("page173");
  resize(DluSize(665, 274));
  title_font_ = MakeFont(Face::YaHei, 22);

  title_ = new CSelfPStatic(this);
  title_->setGeometry(DluRect(57, 27, 198, 20));
  title_->imageFlag = true;
  title_->backgroundImage = kImageLoginTitle;
  title_->textColour = Qt::white;
  title_->font = &title_font_;
  title_->centreFlag = true;

  user_edit_ = new QLineEdit(this);
  user_edit_->setGeometry(DluRect(118, 72, 136, 16));
  user_label_ = new QLabel(this);
  user_label_->setGeometry(LabelBeside(DluRect(57, 75, 55, 12), user_edit_->geometry()));
  user_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  password_edit_ = new QLineEdit(this);
  password_edit_->setGeometry(DluRect(118, 98, 137, 16));
  password_label_ = new QLabel(this);
  password_label_->setGeometry(LabelBeside(DluRect(57, 101, 55, 16), password_edit_->geometry()));
  password_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  password_edit_->setEchoMode(QLineEdit::Password);
  remember_box_ = new QCheckBox(this);
  remember_box_->setGeometry(DluRect(57, 129, 199, 11));
  login_button_ = new QPushButton(this);
  login_button_->setProperty("primary", true);
  login_button_->setCursor(Qt::PointingHandCursor);
  // The template's card-folder row and server box below the check box take no part in the
  // login and stay hidden, so the button moves up into their place.
  login_button_->setGeometry(DluRect(57, 185, 198, 18).translated(0, -40));
  busy_ = new CBusySign(this);

  std::string account;
  std::string password;
  if (LoadLoginOptions(account, password)) {
    remember_box_->setChecked(true);
    user_edit_->setText(Q(account));
    password_edit_->setText(Q(password));
  }
  remember_ = remember_box_->isChecked() ? 1 : 0;

  title_->setText(Tr("logintitletip"));
  user_label_->setText(Tr("username"));
  password_label_->setText(Tr("password"));
  remember_box_->setText(Tr("rememberuserpswd"));
  login_button_->setText(Tr("login"));

  connect(remember_box_, &QCheckBox::clicked, this,
          [this](bool checked) { remember_ = checked ? 1 : 0; });
  connect(login_button_, &QPushButton::clicked, this, &CUserLogin::LoginCommand);
  InstallPageKeyFilter(this, {user_edit_, password_edit_}, [this] { LoginCommand(); });
  InstallProportionalLayout(this);
  KeepLabelColumnFitted({user_label_, password_label_});
  KeepTextsFitted(this);
}

CUserLogin::~CUserLogin() {
  closing_ = true;
  if (job_) job_->Stop();  // a login that hangs ends now, not when the server answers
  if (worker_) WaitServingReports(worker_.get(), this);
}

void CUserLogin::LoginCommand() {
  if (running_) return;
  if (worker_) worker_->wait();  // the last worker has sent its final report and is ending
  running_ = true;
  login_button_->setEnabled(false);
  busy_->Start(login_button_);
  user_name_ = user_edit_->text();
  password_ = password_edit_->text();
  remember_ = remember_box_->isChecked() ? 1 : 0;
  const bool remember = remember_ != 0;
  // The worker logs in on a copy of the session; nothing writes the application's session
  // from the worker.
  job_ = std::make_shared<JobControl>();
  worker_.reset(QThread::create(
      [this, account = user_name_, password = password_, remember,
       session = session_, server = server_, job = job_]() mutable {
        RunWorker({S(account), S(password), remember, std::move(server)}, session, *job);
      }));
  worker_->start();
}

void CUserLogin::RunWorker(const LoginInput& input, LoginSession& session, JobControl& job) {
  Reporter reporter(this, session);
  // A failure was shown through the reporter.
  static_cast<void>(RunLogin(session, input, reporter, &job));
  RunOnThreadAndWait(this, [this] { WorkerEnded(); });
}

void CUserLogin::WorkerEnded() {
  running_ = false;
  if (closing_) return;
  busy_->Stop();
  login_button_->setEnabled(true);
}

void CUserLogin::paintEvent(QPaintEvent*) {
  QRect form = title_->geometry().united(login_button_->geometry());
  PaintFormPanel(this, form.united(user_label_->geometry()), 44, 36);
  // The right of the page shows what the program does: server, scanner, card.
  QPixmap art = LoadImage(QStringLiteral("login-art"));
  if (!art.isNull()) {
    QPainter p(this);
    // The home page shows only the top of this view; centre on what is seen, a little high.
    int seen = parentWidget() ? std::min(height(), parentWidget()->height()) : height();
    int left = 620;
    int top = std::max(0, (seen - art.height()) / 2 - 24);
    p.drawPixmap(left, top, art);
  }
}

}  // namespace kest::ui
