#pragma once
// Named mutexes between processes of the same user, on the protocol that the companion program
// shares (named_mutex_protocol.h).

#include <string>
#include <string_view>

#include "platform/named_mutex_protocol.h"

namespace kest::platform {

using protocol::NamedMutexPath;

class NamedMutex final {
 public:
  enum class Outcome { Created, AlreadyExisted, Failed, Unsafe };

  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Created: this object now holds the mutex until Close() or destruction.
  // AlreadyExisted: another holder has it; this object holds nothing.
  // Failed: the lock file could not be opened; this object holds nothing.
  // Unsafe: the lock file or its folder is not the user's own (another user made it first, or
  // may open or replace it); problem() says which and why; this object holds nothing.
  Outcome Create(std::string_view name);
  bool Held() const { return fd_ >= 0; }
  void Close();
  const std::string& problem() const { return problem_; }

 private:
  int fd_ = -1;
  std::string problem_;
};

}  // namespace kest::platform
