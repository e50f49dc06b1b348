/*
 * Fills a combo box with the languages' shown names and maps a chosen entry back to its language
 * by matching that shown text, so two languages with the same langname both resolve to the first.
 */
#include "ui-kit/language_box.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "ui-kit/ui_text.h"
#include "platform/text.h"

namespace kest::ui {

namespace {

int IndexOfName(const std::vector<CLanObject::MyLan>& languages, const std::string& name) {
  // An empty preferred name matches nothing, not even a language whose name is empty.
  if (name.empty()) return -1;
  for (size_t i = 0; i < languages.size(); ++i) {
    if (EqualsIgnoreCase(languages[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void FillLanguageBox(QComboBox* box, const std::vector<CLanObject::MyLan>& languages,
                     const std::vector<std::string>& preferred) {
  // Blocked so that clearing and filling send the page no currentIndexChanged.
  const QSignalBlocker quiet(box);
  box->clear();
  for (const CLanObject::MyLan& language : languages) box->addItem(Q(language.langname));
  int chosen = -1;
  for (size_t i = 0; i < preferred.size() && chosen < 0; ++i) {
    chosen = IndexOfName(languages, preferred[i]);
  }
  if (chosen < 0 && !languages.empty()) chosen = 0;
  // With no languages, chosen stays -1 and nothing is selected.
  box->setCurrentIndex(chosen);
}

std::optional<CLanObject::MyLan> LanguageOfEntry(const QComboBox* box, int index,
                                                 const std::vector<CLanObject::MyLan>& languages) {
  if (index < 0 || index >= box->count()) return std::nullopt;
  const QString shown = box->itemText(index);
  for (const CLanObject::MyLan& language : languages) {
    if (Q(language.langname) == shown) return language;
  }
  return std::nullopt;
}

bool TakeLanguageOfEntry(const QComboBox* box, int index, ChosenLanguage& chosen) {
  std::optional<CLanObject::MyLan> language = LanguageOfEntry(box, index, ServerLanguages());
  if (!language) return false;
  // `chosen` is written only when a language was found.
  chosen = {language->name, language->langID};
  return true;
}

}  // namespace kest::ui
