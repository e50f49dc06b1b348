// The stand-in server's catalogue file: loaded as kest-update-server loads it, and, when it
// loads, asked every request with what it names (its first member's login, serial number,
// languages, package path, product and member ids): every answer is one the program reads,
// with the stand-in's code.

#include <sys/stat.h>

#include "tests/fuzz/stand_in.h"

namespace {

using kest::update_server::json::AsString;
using kest::update_server::json::ReadArray;
using kest::update_server::json::ReadInt;
using kest::update_server::json::ReadString;

// The first element of a list member, or null.
const Json::Value& First(const Json::Value& object, const char* key) {
  static const Json::Value null;
  const Json::Value& list = ReadArray(object, key);
  return list.empty() ? null : list[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  static const std::string folder = [] {
    std::string made = fuzz::ScratchFolder() + "/stand_in_catalogue";
    ::mkdir(made.c_str(), 0700);
    return made;
  }();
  const std::string_view text = fuzz::AsText(data, size);
  FUZZ_CHECK(fuzz::WriteWholeFile(folder + "/" + update_server::kCatalogueFileName, text));
  update_server::Catalogue catalogue;
  if (!catalogue.Load(folder).ok()) return 0;
  Expected<Json::Value> root = update_server::json::ParseText(text);
  FUZZ_CHECK(root.ok());

  const Json::Value& member = First(*root, "members");
  const std::string token =
      fuzz::LogIn(catalogue, ReadString(member, "account"), ReadString(member, "password"));
  const std::string sn = AsString(First(member, "sns"));
  const Json::Value& kind = First(*root, "carKinds");
  const Json::Value& version = First(kind, "versions");
  const std::string path = ReadString(version, "path").empty() ? ReadString(version, "file")
                                                               : ReadString(version, "path");
  const Json::Value& config = First(*root, "menuConfigs");
  const update_server::Params params{
      {"token", token},
      {"sns", sn},
      {"sn", sn},
      {"langId", ReadString(kind, "langID")},
      {"lang", ReadString(config, "lang")},
      {"path", path},
      {"region", "2"},
      {"productInfoID", std::to_string(ReadInt(config, "productInfoID"))},
      {"memberID", std::to_string(ReadInt(member, "memberID"))},
      {"memberAccount", ReadString(member, "account")},
      {"password", ReadString(member, "password")},
      {"oldPassword", ReadString(member, "password")},
      {"phone", "+49 1"},
  };
  for (const char* endpoint : fuzz::kStandInEndpoints) {
    fuzz::CheckedAnswer(catalogue, endpoint, params);
  }
  return 0;
}
