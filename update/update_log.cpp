/*
 * Writes today's local date as month/day/year text into update.log in the staging folder:
 * UpdateLogText formats a date and WriteUpdateLog replaces the file.
 */
#include "update/update_log.h"

#include <cstdio>


namespace kest {

std::string UpdateLogText(const std::tm& local_date) {
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, hence the corrections.
  std::snprintf(text, sizeof text, "%2d/%2d/%4d", local_date.tm_mon + 1, local_date.tm_mday,
                local_date.tm_year + 1900);
  return text;
}

void WriteUpdateLog(const std::string& staging) {
  if (staging.empty()) return;
  std::string path = staging + "update.log";
  std::time_t now = std::time(nullptr);
  std::tm local {};
  if (!::localtime_r(&now, &local)) return;
  std::string text = UpdateLogText(local);
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace kest
