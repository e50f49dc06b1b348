#pragma once
// Text between the domain code (UTF-8 std::string) and Qt (QString), the look-up of
// interface texts, and amounts of bytes.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/language_table.h"

namespace kest::ui {

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string S(const QString& text) { return text.toStdString(); }

// GetLangString of the key, as a QString.
inline QString Tr(std::string_view key) { return Q(GetLangString(key)); }

// An amount of bytes as the windows show it, in powers of 1024: "3.2 GB", "840.5 KB".
inline QString SizeText(uint64_t bytes) {
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1,
                                     QLocale::DataSizeTraditionalFormat);
}

}  // namespace kest::ui
