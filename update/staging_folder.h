#pragma once
// The staging folder: packages are unpacked here and checked before they are copied onto the
// card.

#include <string>

#include "platform/temp_files.h"

namespace kest {

// TempFolder() + "KestSD/" (read at every call, as the temporary folder is); empty when there
// is no temporary folder that is safe to use.
inline std::string StagingFolder() {
  std::string temp = platform::TempFolder();
  return temp.empty() ? temp : temp + "KestSD/";
}

}  // namespace kest
