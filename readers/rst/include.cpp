// The include directive: another file read as a document of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/rst/parser.hpp"

namespace velorin::readers::rst {

namespace {

constexpr std::size_t kMaxIncludeDepth = core::limits::kRstIncludeDepth;
// One file, and all files of one conversion together, are read up to this
// size; a conversion reads at most kMaxIncludedFiles files. A file that
// includes itself twice would otherwise be read 2^64 times.
constexpr std::size_t kMaxIncludeBytes = core::limits::kRstIncludeBytes;
constexpr std::size_t kMaxIncludedFiles = core::limits::kRstIncludedFiles;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class ReadStatus { Read, Failed, TooLarge };

// The whole regular file at `path` into `data`, up to `limit` bytes.
// Opening never blocks (a FIFO without writer, a terminal), and only regular
// files are read, so a device such as /dev/zero cannot fill memory.
ReadStatus read_regular_file(std::string_view path, std::size_t limit, std::string& data) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return ReadStatus::Failed;
  std::string name(path);
  Fd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return ReadStatus::Failed;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return ReadStatus::Failed;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return ReadStatus::TooLarge;
  data.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  // The file may grow while it is read: one byte more than allowed is
  // enough to tell.
  while (true) {
    if (got == data.size()) {
      if (data.size() > limit) return ReadStatus::TooLarge;
      data.resize(std::min(limit + 1, data.size() * 2));
    }
    ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return ReadStatus::TooLarge;
  data.resize(got);
  return ReadStatus::Read;
}

}  // namespace

std::optional<ast::Blocks> Parser::included_blocks(std::string_view path) {
  if (include_depth >= kMaxIncludeDepth || limits.includes_exhausted) return std::nullopt;
  std::size_t left = kMaxIncludeBytes - limits.included_bytes;
  std::string text;
  ReadStatus status = read_regular_file(path, left, text);
  if (status == ReadStatus::TooLarge && left < kMaxIncludeBytes) limits.includes_exhausted = true;
  if (status != ReadStatus::Read) return std::nullopt;
  limits.included_bytes += text.size();
  if (++limits.included_files >= kMaxIncludedFiles) limits.includes_exhausted = true;
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  // Each inclusion nests the whole block pass once more.
  return core::stack::ensure_writer_stack(
      [&] { return read_blocks(text, extensions, include_depth + 1, limits); });
}

}  // namespace velorin::readers::rst
