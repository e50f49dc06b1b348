/*
 * Runs kest as a child process for tests. The constructor forks and execs it, with pipes on its
 * standard input and output. ReadUntil and Answer hold a conversation through those pipes, and
 * Finish closes input, drains the output and reaps the child. output_ keeps everything read so
 * far, and consumed_ marks where the next ReadUntil search begins. The destructor kills and reaps
 * any child that Finish never waited for.
 */
#include "tests/cli/kest_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace kest::test {
namespace {

// Ours with `extra` laid over it; built before the fork, as the child may only exec.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  // The name is everything before the first '='; for an entry without '=', find gives npos, so the
  // whole entry is its name.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    // A variable of ours is dropped when any entry of extra names it, so PATH=x in extra replaces
    // our PATH; the extra entries then follow in their given order.
    for (const std::string& x : extra) replaced = replaced || name_of(x) == name_of(*e);
    if (!replaced) result.emplace_back(*e);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// Points into the strings' own buffers and ends with the null that execve expects, so the strings
// must stay alive and unchanged while the pointers are used.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

KestChild::KestChild(std::vector<std::string> args, const std::vector<std::string>& env,
                     const std::string& errors) {
  // argv[0] is the program path that execve runs.
  args.insert(args.begin(), KEST_CLI_PATH);
  std::vector<std::string> environment = Environment(env);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(environment);
  int in[2], out[2];
  // On a pipe failure pid_ stays -1, so Finish returns a result with status -1; O_CLOEXEC keeps
  // these descriptors out of the exec'd program, while the dup2 copies on 0, 1 and 2 do not carry
  // the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  const int error_fd =
      errors.empty() ? -1 : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = ::fork();
  // In the child, standard error goes to the errors file when it opened, else onto the output
  // pipe; _exit(127) ends a child whose exec failed without running this process's cleanup.
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(error_fd >= 0 ? error_fd : out[1], STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // With the child's ends closed here, reading out_ reaches end of file once kest's copies close.
  if (error_fd >= 0) ::close(error_fd);
  in_ = in[1];
  out_ = out[0];
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << KEST_CLI_PATH;
}

KestChild::~KestChild() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  // waited_ prevents a signal to a pid that was already reaped and could be reused.
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool KestChild::ReadUntil(const std::string& marker) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The search starts at consumed_, so a second ReadUntil("continue? [y/N] ") needs a second
  // prompt.
  while (output_.find(marker, consumed_) == std::string::npos) {
    // A quiet second is no end: kest may be copying onto a slow card.
    if (std::chrono::steady_clock::now() > deadline || ReadSome(1000) == Read::kEnd) {
      return false;
    }
  }
  // With output "ab?cd?", consumed_ 0 and marker "?", consumed_ becomes 3.
  consumed_ = output_.find(marker, consumed_) + marker.size();
  return true;
}

void KestChild::Answer(const std::string& text) {
  [[maybe_unused]] ssize_t n = ::write(in_, text.data(), text.size());
}

CommandResult KestChild::Finish() {
  // A closed standard input gives kest end of file at any further prompt instead of a wait.
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (pid_ <= 0) return {};  // kest never started
  // A minute without output also ends the loop.
  while (ReadSome(60000) == Read::kSome) {
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  waited_ = true;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output_};
}

void KestChild::Signal(int signal) {
  if (pid_ > 0 && !waited_) ::kill(pid_, signal);
}

KestChild::Read KestChild::ReadSome(int timeout_ms) {
  pollfd p{out_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready == 0) return Read::kNothingYet;
  // An interrupted poll counts as no data, so callers poll again.
  if (ready < 0) return errno == EINTR ? Read::kNothingYet : Read::kEnd;
  char buffer[4096];
  ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n <= 0) return Read::kEnd;
  output_.append(buffer, static_cast<size_t>(n));
  return Read::kSome;
}

JsonResult RunKestJson(std::vector<std::string> args, const std::vector<std::string>& env) {
  TempDir dir("kest-json");
  args.insert(args.begin(), "--json");
  // Standard error goes to a file, so standard output holds the JSON document alone.
  CommandResult run = KestChild(std::move(args), env, dir / "errors").Finish();
  JsonResult result{run.status, Json::Value(), run.out, ReadFile(dir / "errors")};
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);  // one document, nothing after it
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string problems;
  if (!reader->parse(run.out.data(), run.out.data() + run.out.size(), &result.document,
                     &problems)) {
    result.document = Json::Value();
  }
  return result;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // No indentation gives a single line; emitUTF8 writes non-ASCII characters as they are rather
  // than as escapes.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

CommandResult RunKest(std::vector<std::string> args, const std::vector<std::string>& env) {
  return KestChild(std::move(args), env).Finish();
}

void SetUserSession(const std::string& home, const std::string& config,
                    const std::string& desktop) {
  // setenv changes this process's environment, which Environment copies into every later child.
  WriteFile(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("KEST_ACCOUNT", "workshop1", 1);
  ::setenv("KEST_PASSWORD", "secret01", 1);
}

std::vector<std::string> CardCommandArgs(const std::string& server, const std::string& card,
                                         const std::vector<std::string>& rest) {
  // A config path that does not exist keeps the user's own option.ini out.
  std::vector<std::string> args = {"--config", "/nonexistent/option.ini", "--server", server,
                                   "--card", card};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

}  // namespace kest::test
