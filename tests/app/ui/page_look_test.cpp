// The window as a user of each interface language sees it, at its normal size: every page (all
// that the main window holds, whatever they are) shows its labels, buttons, check boxes, tab
// captions and titles whole; the tabs share one caption size; the standard buttons of the
// message boxes speak the language; the keyboard focus can be seen on every control. Pictures
// of every page per language go to the build folder (screenshots/look/), with one taken while
// a slow login runs.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <set>

#include "account/ui/pell_page_index.h"
#include "app/kest_helper_app.h"
#include "ui-kit/busy_sign.h"
#include "ui-kit/kest_select.h"
#include "ui-kit/pell_button.h"
#include "ui-kit/self_pstatic.h"
#include "app/ui/kest_helper_dlg.h"
#include "app/ui/standard_pages.h"
#include "card/card_folder.h"
#include "tests/ui-kit/posted_events.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/update_server_fixture.h"

using kest::ui::CKestHelperDlg;

namespace {

// What a control shows and where, as the test measures it: the text in the font it is drawn
// in, and the rectangle the control draws it into.
struct Shown {
  QString text;
  QFont font;
  QRect room;
  bool wraps = false;  // the text may take several lines of the room
};

QRect ButtonContents(QAbstractButton* button, QStyle::SubElement element) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  return button->style()->subElementRect(element, &option, button);
}

bool Measure(QWidget* control, Shown& shown) {
  if (auto* tab = qobject_cast<kest::ui::CPellButton*>(control)) {
    shown = {tab->text(), tab->CaptionFont(), tab->rect()};
  } else if (auto* title = qobject_cast<kest::ui::CSelfPStatic*>(control)) {
    shown = {title->text(), title->DrawnFont(), title->rect(), true};
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    int margin = label->margin();
    shown = {label->text(), label->font(),
             label->contentsRect().adjusted(margin, margin, -margin, -margin),
             label->wordWrap()};
  } else if (auto* push = qobject_cast<QPushButton*>(control)) {
    shown = {push->text(), push->font(), ButtonContents(push, QStyle::SE_PushButtonContents)};
  } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
    shown = {check->text(), check->font(), ButtonContents(check, QStyle::SE_CheckBoxContents)};
  } else {
    return false;
  }
  return !shown.text.isEmpty();
}

// One line for every visible control of `window` whose text its room cuts.
QStringList CutTexts(QWidget* window) {
  QStringList cuts;
  for (QWidget* control : window->findChildren<QWidget*>()) {
    Shown shown;
    if (!control->isVisible() || !Measure(control, shown)) continue;
    QFontMetricsF metrics(shown.font);
    QRectF needed = shown.wraps
                        ? metrics.boundingRect(QRectF(shown.room), Qt::TextWordWrap, shown.text)
                        : QRectF(QPointF(), metrics.size(Qt::TextShowMnemonic, shown.text));
    if (std::ceil(needed.width()) > shown.room.width() ||
        (shown.wraps && std::ceil(needed.height()) > shown.room.height())) {
      cuts << QStringLiteral("%1 \"%2\": needs %3 x %4, has %5 x %6")
                  .arg(control->metaObject()->className(), shown.text)
                  .arg(std::ceil(needed.width()))
                  .arg(std::ceil(needed.height()))
                  .arg(shown.room.width())
                  .arg(shown.room.height());
    }
  }
  return cuts;
}

std::set<int> TabCaptionSizes(CKestHelperDlg& window) {
  std::set<int> sizes;
  for (auto* tab : window.findChildren<kest::ui::CPellButton*>()) {
    sizes.insert(QFontInfo(tab->CaptionFont()).pixelSize());
  }
  return sizes;
}

kest::ui::CPellPageindex* HomeOf(CKestHelperDlg& window) {
  return static_cast<kest::ui::CPellPageindex*>(window.Page(CKestHelperDlg::kHomePage));
}

void TypeLogin(CKestHelperDlg& window, const QString& account, const QString& password) {
  kest::ui::CUserLogin* login = HomeOf(window)->loginPage();
  login->userNameEdit()->setText(account);
  login->passwordEdit()->setText(password);
  QTest::mouseClick(login->loginButton(), Qt::LeftButton);
}

kest::ui::CBusySign* RunningBusySign(QWidget* window) {
  for (auto* sign : window->findChildren<kest::ui::CBusySign*>()) {
    if (sign->IsRunning() && sign->isVisible()) return sign;
  }
  return nullptr;
}

// Shows the page of `id` as the user does, with its tab (some tabs show a notice box first).
// A page that has just been opened may be at work with switching locked: the user clicks
// again a little later.
bool OpenPage(CKestHelperDlg& window, int id) {
  int tab = CKestHelperDlg::TabOfPage(id);
  if (tab == 0) return false;
  return QTest::qWaitFor(
      [&] {
        if (!window.Page(id)->isVisible()) {
          QTest::mouseClick(window.TabButton(tab), Qt::LeftButton);
          QTest::qWait(100);
        }
        return window.Page(id)->isVisible();
      },
      60000);
}

// The pixels of two pictures of one control that differ plainly (by a quarter of the range in
// one colour channel at least): a focus mark that the eye finds at a glance.
int StrongChanges(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      QColor p = a.pixelColor(x, y);
      QColor q = b.pixelColor(x, y);
      int delta = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                            std::abs(p.blue() - q.blue())});
      if (delta >= 64) ++changed;
    }
  }
  return changed;
}

// The standard buttons of every box that opens, by their role.
struct BoxButtons {
  QString yes, no, ok;
};

}  // namespace

Q_DECLARE_METATYPE(BoxButtons)

class PageLookTest final : public QObject {
  Q_OBJECT

 private slots:
  void EveryPageShowsItsTextsWholeInEveryLanguage_data();
  void EveryPageShowsItsTextsWholeInEveryLanguage();
  void KeyboardFocusIsVisibleOnEveryControl();
};

void PageLookTest::EveryPageShowsItsTextsWholeInEveryLanguage_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<BoxButtons>("buttons");  // as Qt's translations name them
  QTest::addColumn<int>("loginDelay");      // ms: a slow login to see the busy sign
  QTest::newRow("en") << "en" << BoxButtons{"&Yes", "&No", "OK"} << 0;
  QTest::newRow("de") << "de" << BoxButtons{"&Ja", "&Nein", "OK"} << 3000;
  QTest::newRow("ru") << "ru" << BoxButtons{"&Да", "&Нет", "OK"} << 3000;
  QTest::newRow("cn") << "cn" << BoxButtons{"是(&Y)", "否(&N)", "确定"} << 3000;
  QTest::newRow("jp") << "jp" << BoxButtons{"はい(&Y)", "いいえ(&N)", "OK"} << 0;
  QTest::newRow("kr") << "kr" << BoxButtons{"예(&Y)", "아니요(&N)", "확인"} << 0;
}

void PageLookTest::EveryPageShowsItsTextsWholeInEveryLanguage() {
  QFETCH(QString, language);
  QFETCH(BoxButtons, buttons);
  QFETCH(int, loginDelay);
  kest::test::UiTestEnvironment env(language.toStdString());
  kest::test::TempDir catalogue("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue.path());
  kest::test::UpdateServerFixture server(catalogue.path());
  kest::TheApp().server = server.access();
  kest::test::ModalAnswerer answers;
  // A card, so that the Update page searches instead of asking for one, with two versions of a
  // kind for the Ver. Management page to list.
  kest::test::TempDir card("kest-card");
  for (const char* version : {"V10.00", "V10.15"}) {
    kest::test::WriteFile(card / (std::string("CarDB/AUDI/") + version + "/data.EN"), "audi");
  }
  QVERIFY(kest::SetCardFolder(card.path()));
  QList<BoxButtons> boxes;
  int stockIcons = 0;  // pictures on the buttons that the desktop's theme may hand out
  const QString shot = "look/" + language + "-";
  answers.OnBox([&boxes, &stockIcons, &shot](QMessageBox* box) {
    kest::test::SaveScreenshot(box, shot + QStringLiteral("box%1").arg(boxes.size() + 1));
    for (QAbstractButton* button : box->buttons()) stockIcons += !button->icon().isNull();
    BoxButtons seen;
    if (QAbstractButton* b = box->button(QMessageBox::Yes)) seen.yes = b->text();
    if (QAbstractButton* b = box->button(QMessageBox::No)) seen.no = b->text();
    if (QAbstractButton* b = box->button(QMessageBox::Ok)) seen.ok = b->text();
    boxes << seen;
  });

  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  // Before login: the tabs and the login view.
  QCOMPARE(CutTexts(&window), QStringList());
  QCOMPARE(TabCaptionSizes(window).size(), size_t{1});
  kest::test::SaveScreenshot(&window, shot + "home-login");

  // A dealer, so that the Password Reset page offers its serial numbers.
  if (loginDelay > 0) server.SetFault("login", "delay:" + std::to_string(loginDelay));
  TypeLogin(window, "dealer01", "dealer01pw");
  if (loginDelay > 0) {
    kest::ui::CBusySign* sign = RunningBusySign(&window);
    QVERIFY(sign);
    const int frame = sign->frame();
    QVERIFY(QTest::qWaitFor([&] { return sign->frame() >= frame + 3; }, 5000));
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    kest::test::SaveScreenshot(&window, shot + "home-login-busy");
  }
  QVERIFY(QTest::qWaitFor([&] { return window.loggedIn(); }, 30000));
  QVERIFY(QTest::qWaitFor([&] { return !HomeOf(window)->loginPage()->LoginRunning(); }, 30000));
  QVERIFY(!RunningBusySign(&window));
  QVERIFY(!QApplication::overrideCursor());

  for (const auto& [id, page] : window.pages().entries()) {
    QVERIFY2(OpenPage(window, id), qPrintable(QString::number(id)));
    // The page's work (a search, a listing) has ended: the picture shows what it found.
    QVERIFY(QTest::qWaitFor([&] { return window.navigationEnabled(); }, 60000));
    QVERIFY(kest::test::HandlePostedEvents());  // and what it posted (layouts, fitted texts)
    QVERIFY2(CutTexts(&window).isEmpty(),
             qPrintable(QString("page %1: ").arg(id) + CutTexts(&window).join("; ")));
    kest::test::SaveScreenshot(&window, shot + QStringLiteral("page%1").arg(id));
  }

  // The card folder dialog.
  {
    kest::ui::CKestSelect dialog(&window, [] {
      return std::vector<kest::CardPlace>{{"/media/anna/KEST SD", "KEST SD", true, 3ull << 30,
                                           8ull << 30}};
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY2(CutTexts(&dialog).isEmpty(),
             qPrintable("dialog 138: " + CutTexts(&dialog).join("; ")));
    kest::test::SaveScreenshot(&dialog, shot + "dialog138");
  }

  // An information box (the Ver. Management notice) and a question (quit).
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kHomeTab), Qt::LeftButton);
  boxes.clear();
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kVersionTab), Qt::LeftButton);
  answers.Queue(QMessageBox::No);
  QTest::mouseClick(window.TabButton(CKestHelperDlg::kQuitTab), Qt::LeftButton);
  QCOMPARE(boxes.size(), 2);
  QCOMPARE(boxes[0].ok, buttons.ok);
  QCOMPARE(boxes[1].yes, buttons.yes);
  QCOMPARE(boxes[1].no, buttons.no);
  QCOMPARE(stockIcons, 0);
}

void PageLookTest::KeyboardFocusIsVisibleOnEveryControl() {
  kest::test::UiTestEnvironment env;
  kest::test::TempDir catalogue("kest-catalogue");
  kest::test::CopyExampleCatalogue(catalogue.path());
  kest::test::UpdateServerFixture server(catalogue.path());
  kest::TheApp().server = server.access();
  kest::test::ModalAnswerer answers;
  kest::test::TempDir card("kest-card");
  QVERIFY(kest::SetCardFolder(card.path()));

  CKestHelperDlg window(kest::ui::StandardPages());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));

  // Walks the focus chain of what is on show with Tab; every control that takes the focus
  // must look different with it than without it.
  auto walk = [&window](const QString& where) -> QStringList {
    QStringList unseen;
    QWidget* first = nullptr;
    for (int step = 0; step < 40; ++step) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                      Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      if (!focused || focused == first) break;
      if (!first) first = focused;
      // A combo box's field takes the focus for its box: the box is what shows it.
      QWidget* control = focused;
      if (qobject_cast<QLineEdit*>(focused) && focused->parentWidget() &&
          focused->parentWidget()->inherits("QComboBox")) {
        control = focused->parentWidget();
      }
      QImage with = control->grab().toImage();
      focused->clearFocus();
      QImage without = control->grab().toImage();
      focused->setFocus(Qt::TabFocusReason);
      if (StrongChanges(with, without) < 2 * control->height()) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        unseen << where + ": " + control->metaObject()->className() + " " +
                      (button ? button->text() : control->objectName());
      }
    }
    return unseen;
  };

  QStringList unseen = walk("login");
  TypeLogin(window, "dealer01", "dealer01pw");
  QVERIFY(QTest::qWaitFor([&] { return window.loggedIn(); }, 30000));
  QVERIFY(QTest::qWaitFor([&] { return !HomeOf(window)->loginPage()->LoginRunning(); }, 30000));
  for (const auto& [id, page] : window.pages().entries()) {
    QVERIFY(OpenPage(window, id));
    unseen << walk(QStringLiteral("page%1").arg(id));
  }
  QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join("\n")));
}

QTEST_MAIN(PageLookTest)
#include "page_look_test.moc"
