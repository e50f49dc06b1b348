#pragma once
// The window program in its interface language beyond the language tables: the texts that Qt
// draws itself (the standard buttons of message boxes, Yes, No, OK, Cancel, and the folder
// browser) come from Qt's own translations for that language, and the fonts follow the language
// (Japanese and Korean have their own CJK family).

#include <QString>

#include <string>

namespace kest::ui {

// The Qt locale of an interface language code of the tables: "en", "de", "ru", "cn" (zh_CN),
// "jp" (ja), "kr" (ko). An unknown code gives "en".
QString QtLocaleName(const std::string& uiLanguage);

// For the table in use (CurrentUiLanguage): sets the application font and puts Qt's
// translation "qtbase_<locale>.qm" in place of the one applied before. The translation is
// looked for in "translations/" beside the program, then in Qt's translations folder (Debian's
// qt6-translations-l10n). Without one for the language, Qt's texts stay English. True when
// Qt's texts are in the interface language (always for English).
bool ApplyInterfaceLanguage();

}  // namespace kest::ui
