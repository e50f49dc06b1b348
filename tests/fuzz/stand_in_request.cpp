// The stand-in server's answer to a request with any parameters, on the example catalogue.
// Input: the first byte picks the endpoint; then lines "key=value" are the decoded query,
// where a value "$token" stands for the token of a login of the catalogue's first member.
//
// Every answer is one the program reads, with the stand-in's code; a change the stand-in
// keeps (member details, passwords) leaves a catalogue file it loads again.

#include <sys/stat.h>

#include "tests/fuzz/stand_in.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  static const std::string folder = fuzz::ScratchFolder() + "/stand_in_request";
  static const std::string example = [] {
    std::string text;
    FUZZ_CHECK(fuzz::ReadWholeFile(
        std::string(KEST_SOURCE_DIR) + "/tools/update-server/example/catalogue.json", text));
    ::mkdir(folder.c_str(), 0700);
    return text;
  }();
  std::string_view text = fuzz::AsText(data, size);
  if (text.empty()) return 0;
  const std::string endpoint =
      fuzz::kStandInEndpoints[static_cast<unsigned char>(text[0]) %
                              std::size(fuzz::kStandInEndpoints)];
  text.remove_prefix(1);

  FUZZ_CHECK(fuzz::WriteWholeFile(folder + "/" + update_server::kCatalogueFileName, example));
  update_server::Catalogue catalogue;
  FUZZ_CHECK(catalogue.Load(folder).ok());
  const std::string token = fuzz::LogIn(catalogue, "workshop1", "secret01");
  FUZZ_CHECK(!token.empty());

  update_server::Params params;
  while (!text.empty()) {
    std::string_view line = fuzz::TakeLine(text);
    const size_t equals = line.find('=');
    std::string key(line.substr(0, equals));
    std::string value(equals == std::string_view::npos ? "" : line.substr(equals + 1));
    if (value == "$token") value = token;
    params.emplace(std::move(key), std::move(value));
  }
  fuzz::CheckedAnswer(catalogue, endpoint, params);
  update_server::Catalogue again;
  FUZZ_CHECK(again.Load(folder).ok());
  return 0;
}
