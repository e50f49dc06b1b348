#pragma once
// The package-language box of the Update and Ver. Management pages: one entry per language
// that the server offers for the scanner (ServerLanguages), showing its "langname".

#include <optional>
#include <string>
#include <vector>

#include "server/package_languages.h"

class QComboBox;

namespace kest::ui {

// Fills `box` with the "langname" of every language, in order, without signalling a change,
// and selects the entry of the first language whose "name" equals the first of `preferred`
// that any language has, ignoring letter case; the first entry when none matches. Nothing is
// selected when there are no languages.
void FillLanguageBox(QComboBox* box, const std::vector<CLanObject::MyLan>& languages,
                     const std::vector<std::string>& preferred);

// The language that the entry `index` of `box` shows: the first whose "langname" is the
// entry's text. Nothing for no entry, or a text no language has.
std::optional<CLanObject::MyLan> LanguageOfEntry(const QComboBox* box, int index,
                                                 const std::vector<CLanObject::MyLan>& languages);

// A package language as a page keeps it once chosen in its box.
struct ChosenLanguage {
  std::string code;  // "name": "EN"
  std::string id;    // "langID": what the requests send
};

// The language of entry `index` of `box` among ServerLanguages() becomes `chosen`; false, and
// `chosen` stays as it was, when the entry shows none.
bool TakeLanguageOfEntry(const QComboBox* box, int index, ChosenLanguage& chosen);

}  // namespace kest::ui
