/*
 * Pads table cells with blanks by code-point count, never truncating wider text.
 */
#include "cli/terminal_text.h"

#include "platform/text.h"

namespace kest::cli {

std::string PadColumn(const std::string& text, size_t width) {
  size_t length = Utf8Length(text);
  return text + std::string(width > length ? width - length : 0, ' ');
}

}  // namespace kest::cli
