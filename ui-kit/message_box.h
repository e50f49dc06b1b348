#pragma once
// The message boxes of the window program, in the look of the main window: the program's name
// as the title (the box is wide enough that a title bar never cuts it), the program icon, a
// sign of our own (information, question), the page's buttons with the default one in the
// accent colour. Texts come from the language table; the standard buttons (OK, Yes, No) speak
// the interface language through Qt's translations (interface_language.h).

#include <QString>

class QWidget;

namespace kest::ui {

inline constexpr const char* kMessageBoxTitle = "KEST update utility";

// Information icon and an OK button: every failure and result a page reports.
void ShowInformation(QWidget* parent, const QString& text);
// No icon, OK button: start-up messages and "Page exists".
void ShowPlain(QWidget* parent, const QString& text);
// Yes and No buttons; true only when the user chose Yes (closing the box counts as No).
bool AskYesNo(QWidget* parent, const QString& text);

}  // namespace kest::ui
