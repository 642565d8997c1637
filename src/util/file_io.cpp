#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillory {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // close(2) is not retried on EINTR: on Linux the descriptor is gone either way.
  return ::close(release());
}

UniqueFd open_fd(const std::filesystem::path& path, int flags, mode_t mode) {
  return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, mode));
}

bool read_all(int fd, std::string& out) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, size_t(n));
  }
}

bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

namespace {

// Reads a regular file; on failure fills `why` and returns nullopt.
std::optional<std::string> read_regular(const std::filesystem::path& path, bool no_follow,
                                        std::string* why) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait right
  // here, before fstat() could refuse it; reads of a regular file ignore it.
  UniqueFd fd = open_fd(path, O_RDONLY | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0));
  if (!fd) {
    if (why)
      *why = (errno == ENOENT ? "Файл не найден: " : "Не удалось открыть файл: ") + path.string() +
             " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "Не является обычным файлом: " + path.string();
    return std::nullopt;
  }
  std::string data;
  data.reserve(size_t(st.st_size));
  // A file that grew since fstat() is read to its end all the same.
  if (!read_all(fd.get(), data)) {
    if (why)
      *why = "Не удалось прочитать файл: " + path.string() + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  return data;
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::string why;
  auto data = read_regular(path, false, &why);
  if (!data) throw FileError(why);
  return std::move(*data);
}

std::optional<std::string> read_file_if_any(const std::filesystem::path& path, bool no_follow) {
  return read_regular(path, no_follow, nullptr);
}

void write_file_atomically(const std::filesystem::path& path, std::string_view data, mode_t mode) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string tmp = (folder / ("." + path.filename().string() + ".part-XXXXXX")).string();
  UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd)
    throw FileError("Не удалось записать файл " + path.string() + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd.get(), mode) == 0 && write_all(fd.get(), data);
  int err = errno;
  // close() may be where a full disk is reported on some file systems.
  if (fd.close() != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    throw FileError("Не удалось записать файл " + path.string() + ": " + std::strerror(err));
  }
}

}  // namespace quillory
