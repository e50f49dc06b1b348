#include "ui-kit/text_fit.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kest::ui {

namespace {

// Dynamic properties that a fitted control carries.
constexpr const char* kBaseFontProperty = "kestFitBaseFont";  // its own font, before fitting
constexpr const char* kFitKeyProperty = "kestFitKey";         // text and room of the last fit
constexpr const char* kKeptProperty = "kestFitKept";          // KeepTextFitted was applied

int PixelSize(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

int Advance(const QFont& font, const QString& text) {
  // Qt lays text out in fractions of a pixel; a text fits only when all of it fits.
  return static_cast<int>(std::ceil(QFontMetricsF(font).size(0, text).width()));
}

// `font`, or that font smaller pixel by pixel until `fits` holds or the smallest size is
// reached.
QFont Shrink(const QFont& font, const std::function<bool(const QFont&)>& fits) {
  if (fits(font)) return font;
  QFont smaller = font;
  const int start = PixelSize(font);
  for (int pixels = start - 1; pixels >= kSmallestTextPixels; --pixels) {
    smaller.setPixelSize(pixels);
    if (fits(smaller)) return smaller;
  }
  smaller.setPixelSize(std::min(start, kSmallestTextPixels));
  return smaller;
}

QString WithoutMnemonic(const QString& caption) {
  QString shown;
  shown.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;  // "&&" shows one "&"
    shown += caption[i];
  }
  return shown;
}

int LabelRoom(const QLabel* label) {
  int room = label->contentsRect().width() - 2 * label->margin();
  // A label indents its text at the edge it is aligned to; without an indent of its own, a
  // framed label indents by half an "x".
  int indent = label->indent();
  if (indent < 0) {
    indent = label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(u'x') / 2 : 0;
  }
  if (label->alignment() & (Qt::AlignLeft | Qt::AlignRight)) room -= indent;
  return room;
}

int ButtonRoom(const QAbstractButton* button, QStyle::SubElement contents) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  if (auto* push = qobject_cast<const QPushButton*>(button)) {
    if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
    if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  }
  int room = button->style()->subElementRect(contents, &option, button).width();
  if (!button->icon().isNull()) room -= button->iconSize().width() + 4;
  return room;
}

QFont BaseFont(QWidget* control) {
  QVariant stored = control->property(kBaseFontProperty);
  if (stored.isValid()) return stored.value<QFont>();
  // After polishing: a style sheet may have given the control its weight.
  control->ensurePolished();
  QFont base = control->font();
  control->setProperty(kBaseFontProperty, base);
  return base;
}

class TextFitKeeper final : public QObject {
 public:
  explicit TextFitKeeper(QWidget* control) : QObject(control) {
    control->installEventFilter(this);
  }

  // Not on Polish: the filter sees it before the style sheet has polished the control.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Resize:
      case QEvent::Paint:
      case QEvent::StyleChange:
        FitText(static_cast<QWidget*>(watched));
        break;
      default:
        break;
    }
    return false;
  }
};

class LabelColumnKeeper final : public QObject {
 public:
  LabelColumnKeeper(const std::vector<QLabel*>& labels, int leftLimit)
      : QObject(labels.front()->parent()), left_limit_(leftLimit) {
    for (QLabel* label : labels) {
      labels_.emplace_back(label);
      label->installEventFilter(this);
    }
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && !fitting_) {
      fitting_ = true;
      std::vector<QLabel*> labels;
      for (const QPointer<QLabel>& label : labels_) {
        if (label) labels.push_back(label);
      }
      FitLabelColumn(labels, left_limit_);
      fitting_ = false;
    }
    return false;
  }

 private:
  std::vector<QPointer<QLabel>> labels_;
  int left_limit_;
  bool fitting_ = false;
};

}  // namespace

QString ShownText(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
    return WithoutMnemonic(button->text());
  }
  return {};
}

int TextRoom(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) return LabelRoom(label);
  if (auto* push = qobject_cast<const QPushButton*>(control)) {
    return ButtonRoom(push, QStyle::SE_PushButtonContents);
  }
  if (auto* check = qobject_cast<const QCheckBox*>(control)) {
    return ButtonRoom(check, QStyle::SE_CheckBoxContents);
  }
  if (auto* radio = qobject_cast<const QRadioButton*>(control)) {
    return ButtonRoom(radio, QStyle::SE_RadioButtonContents);
  }
  return -1;
}

bool TextFitsIn(const QWidget* control, const QFont& font) {
  const QString text = ShownText(control);
  const int room = TextRoom(control);
  if (text.isEmpty() || room < 0) return true;
  auto* label = qobject_cast<const QLabel*>(control);
  if (label && label->wordWrap()) {
    QRectF wrapped = QFontMetricsF(font).boundingRect(QRectF(0, 0, room, 1e6),
                                                      Qt::TextWordWrap, text);
    int height = label->contentsRect().height() - 2 * label->margin();
    return wrapped.width() <= room && std::ceil(wrapped.height()) <= height;
  }
  return Advance(font, text) <= room;
}

QFont FontToFit(const QFont& font, const QString& text, int room) {
  return Shrink(font, [&](const QFont& f) { return Advance(f, text) <= room; });
}

QFont FontToFitAll(const QFont& font, const QStringList& texts, int room) {
  QFont shared = font;
  for (const QString& text : texts) {
    QFont fitted = FontToFit(font, text, room);
    if (PixelSize(fitted) < PixelSize(shared)) shared = fitted;
  }
  return shared;
}

void FitText(QWidget* control) {
  if (!control || TextRoom(control) < 0) return;
  const QFont base = BaseFont(control);
  // Paint events come often; fit again only when the text or the room changed.
  const QString key = QStringLiteral("%1|%2").arg(TextRoom(control)).arg(ShownText(control));
  if (control->property(kFitKeyProperty).toString() == key) return;
  QFont fitted = Shrink(base, [control](const QFont& f) { return TextFitsIn(control, f); });
  if (PixelSize(control->font()) != PixelSize(fitted)) control->setFont(fitted);
  control->setProperty(kFitKeyProperty, key);
}

void KeepTextFitted(QWidget* control) {
  if (!control || control->property(kKeptProperty).toBool()) return;
  control->setProperty(kKeptProperty, true);
  new TextFitKeeper(control);
  FitText(control);
}

void KeepTextsFitted(QWidget* page) {
  if (!page) return;
  for (QWidget* control : page->findChildren<QWidget*>()) {
    if (TextRoom(control) >= 0) KeepTextFitted(control);
  }
}

void FitLabelColumn(const std::vector<QLabel*>& labels, int leftLimit) {
  // The width the widest text needs, with each label's own margins, in the labels' own fonts.
  int need = 0;
  for (QLabel* label : labels) {
    const QString text = ShownText(label);
    if (text.isEmpty()) continue;
    int chrome = label->width() - TextRoom(label);
    need = std::max(need, Advance(BaseFont(label), text) + chrome);
  }
  for (QLabel* label : labels) {
    QRect place = label->geometry();
    if (place.width() < need) {
      int left = std::max(leftLimit, place.x() + place.width() - need);
      if (left < place.x()) place.setLeft(left);
      label->setGeometry(place);
    }
    FitText(label);
  }
}

void KeepLabelColumnFitted(const std::vector<QLabel*>& labels, int leftLimit) {
  if (labels.empty()) return;
  new LabelColumnKeeper(labels, leftLimit);
  // A page fits its column when it is shown, with the room its layout has given it by then.
  if (labels.front()->isVisible()) FitLabelColumn(labels, leftLimit);
}

}  // namespace kest::ui
