/*
 * Reads a file into memory through POSIX calls, giving back either all of its bytes or nothing.
 */
#include "convert/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin::convert {

std::optional<std::string> read_whole_file(const std::string& path) {
    // A NUL would cut the path short and open some other file.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::string data;
        // The size is only a hint that saves regrowth; the loop still reads to the end of the
        // file.
        if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                data.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                // Only end of file fills `out`, so a read error drops the partial data, while an
                // empty file gives an empty string.
                out = std::move(data);
                break;
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

}  // namespace velorin::convert
