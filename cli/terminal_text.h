#pragma once
// How the commands lay out what they print: sizes as a person reads them, and table columns.

#include <cstdint>
#include <string>

#include "platform/text.h"

namespace kest::cli {

using kest::HumanSize;  // platform/text.h

// `text` followed by blanks up to `width` characters (code points, so that "Citroën" lines up).
std::string PadColumn(const std::string& text, size_t width);

}  // namespace kest::cli
