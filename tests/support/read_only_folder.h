#pragma once
// A folder that this process and its children cannot write, as a user meets a program folder
// that the system's package manager installed:
//
//   ReadOnlyFolder locked(program.path());
//   if (!locked.ok()) GTEST_SKIP() << locked.reason();
//
// A user other than root gets the write bits taken away (and given back at the end). Root
// writes in any folder whatever its mode, so for root the folder is bound over itself
// read-only, in a mount namespace of the calling thread's own (children started from it share
// it); the mount goes at the end, and with the process at the latest. Where neither is allowed,
// ok() is false and reason() says why.

#include <string>

namespace kest::test {

class ReadOnlyFolder final {
 public:
  explicit ReadOnlyFolder(std::string path);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  bool mounted_ = false;
  unsigned saved_mode_ = 0;
  bool ok_ = false;
  std::string reason_;
};

}  // namespace kest::test
