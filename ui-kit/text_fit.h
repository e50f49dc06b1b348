#pragma once
// Text that fits its control, in every interface language.
//
// The pages are laid out in the coordinates of their templates, which leave room for the
// English texts; a German or Russian caption often needs more ("Passwort bestätigen",
// "Имя пользователя"). No label, button or check box of the window program cuts its text:
//
//   - a form's column of labels (right-aligned, each beside its field) grows to the left until
//     its widest text fits, so the labels keep the page's font (KeepLabelColumnFitted);
//   - a control whose text still does not fit draws it in a smaller font, one pixel at a time,
//     down to kSmallestTextPixels; when its room grows again it goes back to its own font
//     (KeepTextFitted; FontToFit for controls that paint their text themselves);
//   - a row of captions that belong together (the tab buttons) shrinks together, so that the
//     row keeps one font size (FontToFitAll).
//
// Every page applies this once its controls exist: KeepTextsFitted(page) keeps every label,
// button and check box of the page fitted from then on, through the page's layout, later size
// changes and later texts (a button that turns from "Update" into "Stop"); a page with a form
// also calls KeepLabelColumnFitted for the labels of each column. See
// app/ui/main_window_pages.h for the other duties of a page.

#include <QFont>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class QWidget;

namespace kest::ui {

// Below this a text is no longer comfortable to read; a text that does not fit even at this
// size is drawn at it (and the page's layout has to give it more room).
inline constexpr int kSmallestTextPixels = 9;

// The text that `control` shows, as it shows it: the caption of a button without its mnemonic
// "&", the text of a label. Empty for other widgets.
QString ShownText(const QWidget* control);

// The width in pixels that `control` gives its text on one line: its contents rectangle as its
// style lays it out (a button's padding and border, a check box's indicator, a label's margin).
// Labels, push buttons, check boxes and radio buttons; -1 for other widgets.
int TextRoom(const QWidget* control);

// True when the shown text of `control` fits its room in `font` (a label that wraps its words:
// when the wrapped text fits the label's height).
bool TextFitsIn(const QWidget* control, const QFont& font);

// `font` when `text` fits `room` pixels in it; otherwise the same font one pixel smaller at a
// time until it fits, or kSmallestTextPixels.
QFont FontToFit(const QFont& font, const QString& text, int room);
// One font for captions that share a size: the smallest that FontToFit gives any of them.
QFont FontToFitAll(const QFont& font, const QStringList& texts, int room);

// Fits `control` once: its own font (the font it had when it was first fitted) when its text
// fits in it, else that font made smaller until the text fits.
void FitText(QWidget* control);

// Keeps `control` fitted: now, and whenever it is shown or resized and before it paints (so a
// changed text is fitted before anyone sees it). Calling it again changes nothing.
void KeepTextFitted(QWidget* control);

// KeepTextFitted for every label, push button, check box and radio button of `page`.
void KeepTextsFitted(QWidget* page);

// Grows a form's label column: when the widest text of `labels` needs more room than they
// have, every label of the column moves its left edge to the left (its right edge, beside its
// field, stays) until that text fits, but not past `leftLimit` (in the coordinates of the
// labels' parent). Labels that the column cannot widen enough are shrunk by FitText.
void FitLabelColumn(const std::vector<QLabel*>& labels, int leftLimit = 0);
// FitLabelColumn again whenever one of the labels is shown or resized (the page's layout has
// placed it). The labels must share one parent.
void KeepLabelColumnFitted(const std::vector<QLabel*>& labels, int leftLimit = 0);

}  // namespace kest::ui
