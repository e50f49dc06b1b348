// The custom-file answer ("/autodown/downcustom?"): the files it names, each prepared in the
// staging folder as the update run prepares it before the download, and written there.
//
// The list is the answer's "data" as an independent reading has it (ascending paths, the last
// address of a path named twice); every prepared place lies inside the staging folder, below
// real folders only, whatever links and files the unpacked package left there; nothing beside
// the staging folder is ever touched.

#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"
#include "tests/fuzz/json_answer.h"
#include "update/run_requests.h"

namespace {

struct Box {
  std::string staging, beside;
};

// <scratch>/custom/{staging/{sys/, file, up -> ../beside, sys/link -> ../../beside}, beside/keep}
const Box& FreshBox() {
  static const std::string root = kest::fuzz::ScratchFolder() + "/custom";
  static const Box box{root + "/staging", root + "/beside"};
  ::mkdir(root.c_str(), 0700);
  kest::fuzz::EmptyFolder(root);
  ::mkdir(box.staging.c_str(), 0700);
  ::mkdir(box.beside.c_str(), 0700);
  ::mkdir((box.staging + "/sys").c_str(), 0700);
  kest::fuzz::WriteWholeFile(box.staging + "/file", "from the package");
  kest::fuzz::WriteWholeFile(box.beside + "/keep", "keep");
  FUZZ_CHECK(::symlink("../beside", (box.staging + "/up").c_str()) == 0);
  FUZZ_CHECK(::symlink("../../beside", (box.staging + "/sys/link").c_str()) == 0);
  return box;
}

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::optional<std::map<std::string, std::string>> files;
  std::optional<Json::Value> root;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kDownCustomEndpoint,
      [&files](json::Value& value) { files = ReadCustomFileList(value); }, &root);
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) return 0;

  const Json::Value& list = fuzz::MemberOf(*root, "data");
  FUZZ_CHECK(files.has_value() == list.isObject());
  if (!files) return 0;
  std::map<std::string, std::string> expected;
  for (const std::string& key : list.getMemberNames()) {  // a key may hold a zero byte
    const Json::Value* found = list.find(key.data(), key.data() + key.size());
    expected[key] = found ? fuzz::StringOf(*found) : std::string();
  }
  FUZZ_CHECK(*files == expected);

  const Box& box = FreshBox();
  for (const auto& [path, address] : *files) {
    const std::string target = StagedCustomFile(box.staging, path);
    if (target.empty()) continue;
    FUZZ_CHECK(StartsWith(target, box.staging + "/"));
    const std::string inside = target.substr(box.staging.size());
    FUZZ_CHECK(!Contains(inside + "/", "/../") && !Contains(inside + "/", "/./") &&
               !Contains(inside, "//"));
    FUZZ_CHECK(IsRealFolder(target.substr(0, target.rfind('/'))));
    struct stat st {};
    FUZZ_CHECK(::lstat(target.c_str(), &st) != 0);  // nothing left in its place
    FUZZ_CHECK(fuzz::WriteWholeFile(target, address));
  }
  std::string kept;
  FUZZ_CHECK(fuzz::ReadWholeFile(box.beside + "/keep", kept) && kept == "keep");
  FUZZ_CHECK(fuzz::FolderNames(box.beside) == std::vector<std::string>{"keep"});
  return 0;
}
