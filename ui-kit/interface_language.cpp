/*
 * Maps the table's language code to a Qt locale and puts Qt's qtbase translation for it in place
 * of the previous one. The installed translator is held in a function-local QPointer, so the next
 * call can remove and delete it before loading another.
 */
#include "ui-kit/interface_language.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "ui-kit/ui_style.h"
#include "settings/language_table.h"

namespace kest::ui {

namespace {

QPointer<QTranslator>& InstalledTranslator() {
  // A QPointer becomes null when its translator is destroyed, so the check below never touches a
  // deleted object.
  static QPointer<QTranslator> installed;
  return installed;
}

}  // namespace

QString QtLocaleName(const std::string& uiLanguage) {
  struct Pair {
    const char* code;
    const char* locale;
  };
  static constexpr Pair kLocales[] = {{"en", "en"}, {"de", "de"},    {"ru", "ru"},
                                      {"cn", "zh_CN"}, {"jp", "ja"}, {"kr", "ko"}};
  for (const Pair& pair : kLocales) {
    if (uiLanguage == pair.code) return QString::fromLatin1(pair.locale);
  }
  return QStringLiteral("en");
}

bool ApplyInterfaceLanguage() {
  QApplication::setFont(DialogFont());

  QPointer<QTranslator>& installed = InstalledTranslator();
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  const QString locale = QtLocaleName(CurrentUiLanguage());
  if (locale == QLatin1String("en")) return true;  // Qt's own texts are English
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QStringList folders = {QCoreApplication::applicationDirPath() + "/translations",
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  // The first folder that holds the file wins. When none does, the translator is freed and
  // `installed` stays null, because the delete above has already cleared it.
  for (const QString& folder : folders) {
    if (translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                         folder)) {
      QCoreApplication::installTranslator(translator);
      installed = translator;
      return true;
    }
  }
  delete translator;
  return false;
}

}  // namespace kest::ui
