// The shared controls: the type-ahead serial box and its list arrow, the proportional layout,
// the image static, and text that fits its control.

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui-kit/combo_completion.h"
#include "ui-kit/images.h"
#include "ui-kit/proportional_layout.h"
#include "ui-kit/self_pstatic.h"
#include "ui-kit/text_fit.h"
#include "ui-kit/ui_style.h"
#include "tests/ui-kit/posted_events.h"

using kest::ui::CComboCompletion;

class ControlsTest final : public QObject {
  Q_OBJECT

 private slots:
  void TypeAheadOpensTheListOnlyForABeginningOfAnEntry();
  void EnterClosesTheListAndKeepsOrCompletesTheText();
  void ProportionalLayoutScalesEdgesAndTruncates();
  void ImageStaticPaintsItsPictureUnderItsText();
  void SerialBoxShowsItsListArrow();
  void TextShrinksToFitAndGrowsBackWithRoom();
  void LabelColumnGrowsLeftToItsWidestText();
  void CaptionsOfARowShareTheSizeOfTheLongest();
};

namespace {

struct ComboFixture {
  ComboFixture() {
    combo = new CComboCompletion(&window);
    combo->setGeometry(10, 10, 200, 30);
    combo->addItems({"KS0100001", "KS0100002", "XT77"});
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    combo->setFocus();
    combo->lineEdit()->clear();
  }
  // Types `text` and handles what the box posted meanwhile (the list opens after the edit, as
  // a posted notice).
  void Type(const QString& text) {
    QTest::keyClicks(combo, text);
    QVERIFY(kest::test::HandlePostedEvents());
  }
  void Press(Qt::Key key) {
    QTest::keyClick(combo, key);
    QVERIFY(kest::test::HandlePostedEvents());
  }
  QWidget window;
  CComboCompletion* combo;
};

}  // namespace

void ControlsTest::TypeAheadOpensTheListOnlyForABeginningOfAnEntry() {
  ComboFixture f;
  QSignalSpy changed(f.combo, &CComboCompletion::selectionChanged);

  f.Type("ks01");  // letter case ignored; two entries begin alike
  QVERIFY(f.combo->IsListOpen());
  QCOMPARE(f.combo->currentText(), QString("ks01"));
  QVERIFY(changed.count() > 0);

  f.Type("9");  // "ks019" begins no entry
  QVERIFY(!f.combo->IsListOpen());
  QCOMPARE(f.combo->currentText(), QString("ks019"));
  QCOMPARE(f.combo->lineEdit()->cursorPosition(), 5);

  // All five before the box's notices are handled: those of the edits that began an entry
  // find the text gone.
  for (int i = 0; i < 5; ++i) QTest::keyClick(f.combo, Qt::Key_Backspace);
  QVERIFY(kest::test::HandlePostedEvents());
  QVERIFY(!f.combo->IsListOpen());
  QCOMPARE(f.combo->currentText(), QString());
}

void ControlsTest::EnterClosesTheListAndKeepsOrCompletesTheText() {
  {
    ComboFixture f;
    QSignalSpy ended(f.combo, &CComboCompletion::selectionEnded);
    f.Type("KS01");
    QVERIFY(f.combo->IsListOpen());
    f.Press(Qt::Key_Return);
    QVERIFY(!f.combo->IsListOpen());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(f.combo->currentText(), QString("KS01"));  // the owner takes the key
  }
  {
    ComboFixture f;
    f.combo->SetCompleteOnEnter(true);
    QSignalSpy ended(f.combo, &CComboCompletion::selectionEnded);
    f.Type("xt");
    f.Press(Qt::Key_Return);
    QVERIFY(!f.combo->IsListOpen());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(f.combo->currentText(), QString("XT77"));
  }
}

void ControlsTest::ProportionalLayoutScalesEdgesAndTruncates() {
  // Each edge is scaled on its own and truncated toward zero.
  QCOMPARE(kest::ui::ScaleEdges(QRect(10, 20, 30, 40), 1.5f, 0.5f), QRect(15, 10, 45, 20));
  QCOMPARE(kest::ui::ScaleEdges(QRect(3, 3, 3, 3), 1.5f, 1.5f), QRect(4, 4, 5, 5));

  QWidget page;
  page.resize(200, 100);
  auto* child = new QWidget(&page);
  child->setGeometry(20, 10, 100, 50);
  kest::ui::InstallProportionalLayout(&page);
  page.resize(300, 150);
  page.show();
  QCOMPARE(child->geometry(), QRect(30, 15, 150, 75));
  // The new size is the next reference: back to the start gives the start.
  page.resize(200, 100);
  QCoreApplication::processEvents();
  QCOMPARE(child->geometry(), QRect(20, 10, 100, 50));
}

void ControlsTest::ImageStaticPaintsItsPictureUnderItsText() {
  kest::ui::CSelfPStatic label;
  label.resize(287, 32);
  label.backgroundImage = kest::ui::kImageLoginTitle;
  label.imageFlag = true;
  label.centreFlag = true;
  label.textColour = Qt::white;
  label.setText("Existing user login");
  QImage painted = label.grab().toImage();
  QImage picture = kest::ui::LoadImage(kest::ui::kImageLoginTitle).toImage();
  QVERIFY(!picture.isNull());
  // The picture's colour at the left end (no text there), white pixels in the middle.
  QCOMPARE(painted.pixelColor(8, 16).rgb(), picture.pixelColor(8, 16).rgb());
  bool white = false;
  for (int x = 100; x < 190 && !white; ++x) {
    white = painted.pixelColor(x, 16).lightness() > 230;
  }
  QVERIFY(white);

  label.imageFlag = false;
  QImage plain = label.grab().toImage();
  QVERIFY(plain.pixelColor(8, 16).rgb() != picture.pixelColor(8, 16).rgb());
}

namespace {

int PixelSize(const QWidget* widget) { return QFontInfo(widget->font()).pixelSize(); }

QFont PageFont(int pixels) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

void ControlsTest::SerialBoxShowsItsListArrow() {
  // The page's style sheet restyles the drop-down part; the arrow must survive it, also on a
  // disabled box (the serial numbers of a member).
  QWidget page;
  page.setStyleSheet(kest::ui::PageStyleSheet());
  page.resize(300, 100);
  auto* enabled = new CComboCompletion(&page);
  enabled->setGeometry(10, 10, 200, 30);
  auto* disabled = new CComboCompletion(&page);
  disabled->setGeometry(10, 50, 200, 30);
  disabled->setEnabled(false);
  page.show();
  for (CComboCompletion* box : {enabled, disabled}) {
    QImage picture = box->grab().toImage();
    QColor field = picture.pixelColor(box->width() / 2, box->height() / 2);
    int marks = 0;  // pixels in the arrow's part that stand out from the field
    for (int y = 6; y < box->height() - 6; ++y) {
      for (int x = box->width() - 20; x < box->width() - 6; ++x) {
        if (std::abs(picture.pixelColor(x, y).lightness() - field.lightness()) > 60) ++marks;
      }
    }
    QVERIFY2(marks >= 8, qPrintable(QString("%1 arrow pixels").arg(marks)));
  }
}

void ControlsTest::TextShrinksToFitAndGrowsBackWithRoom() {
  QWidget page;
  page.setFont(PageFont(13));
  page.setStyleSheet("QPushButton { padding: 0 14px; font-weight: bold; }");
  page.resize(600, 200);
  auto* label = new QLabel("Passwort bestätigen", &page);
  label->setGeometry(10, 10, 100, 24);
  auto* button = new QPushButton("Aktualisieren", &page);
  button->setGeometry(10, 50, 100, 30);
  kest::ui::KeepTextsFitted(&page);
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));

  for (QWidget* control : {static_cast<QWidget*>(label), static_cast<QWidget*>(button)}) {
    QVERIFY(PixelSize(control) < 13);
    QVERIFY(kest::ui::TextFitsIn(control, control->font()));
  }
  // The style sheet's weight stays with the smaller size; the room is inside the padding.
  QVERIFY(button->font().bold());
  QVERIFY(kest::ui::TextRoom(button) <= button->width() - 28);

  // More room: the own size again. A longer text is fitted before it is painted.
  label->resize(270, 24);
  QCOMPARE(PixelSize(label), 13);
  label->setText("Benutzername und Passwort speichern, bitte");
  label->repaint();
  QVERIFY(PixelSize(label) < 13);
  QVERIFY(kest::ui::TextFitsIn(label, label->font()));

  // Never smaller than readable, even when that does not fit.
  label->resize(20, 24);
  QCOMPARE(PixelSize(label), kest::ui::kSmallestTextPixels);
}

void ControlsTest::LabelColumnGrowsLeftToItsWidestText() {
  QWidget page;
  page.setFont(PageFont(13));
  page.resize(600, 200);
  std::vector<QLabel*> column;
  for (const char* text : {"SN", "Neues Passwort", "Passwort bestätigen"}) {
    auto* label = new QLabel(text, &page);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(200, 10 + 30 * static_cast<int>(column.size()), 60, 24);
    column.push_back(label);
  }
  kest::ui::KeepLabelColumnFitted(column, 150);
  kest::ui::KeepTextsFitted(&page);
  page.show();
  // Up to the limit: every label ends where it did, beside its field, and starts at 150; the
  // widest text, which needs more, is shrunk in the rest.
  for (QLabel* label : column) {
    QCOMPARE(label->geometry(), QRect(150, label->y(), 110, 24));
    QVERIFY(kest::ui::TextFitsIn(label, label->font()));
  }
  QCOMPARE(PixelSize(column[1]), 13);
  QVERIFY(PixelSize(column[2]) < 13);

  // Without a limit the column takes what its widest text needs, in the page's font.
  kest::ui::FitLabelColumn(column, 0);
  QVERIFY(column[2]->x() < 150);
  QCOMPARE(column[2]->x() + column[2]->width(), 260);
  QCOMPARE(PixelSize(column[2]), 13);
  QVERIFY(kest::ui::TextFitsIn(column[2], column[2]->font()));
}

void ControlsTest::CaptionsOfARowShareTheSizeOfTheLongest() {
  const QFont font = PageFont(16);
  const QStringList captions = {"Startseite", "Versionsverwaltung", "Beenden"};
  QFont shared = kest::ui::FontToFitAll(font, captions, 120);
  QCOMPARE(shared.pixelSize(), kest::ui::FontToFit(font, captions[1], 120).pixelSize());
  QVERIFY(shared.pixelSize() < 16);
  QVERIFY(QFontMetrics(shared).horizontalAdvance(captions[1]) <= 120);
  // Room for all: the font as it is.
  QCOMPARE(kest::ui::FontToFitAll(font, captions, 400).pixelSize(), 16);
}

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
