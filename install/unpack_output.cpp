/*
 * Bodies of the unpack sinks: one shared sink that drops every line, a stream writer, and a
 * collector.
 */
#include "install/unpack_output.h"

namespace kest {
namespace {

class Discard final : public UnpackOutput {
 public:
  void Line(std::string_view) override {}
};

}  // namespace

UnpackOutput& DiscardUnpackOutput() {
  static Discard discard;  // stateless
  return discard;
}

void StreamUnpackOutput::Line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
}

void CollectedUnpackOutput::Line(std::string_view text) {
  // The lock lets the library's threads append while another thread reads text().
  std::lock_guard lock(mutex_);
  text_ += text;
}

std::string CollectedUnpackOutput::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace kest
