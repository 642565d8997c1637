#pragma once
// Files through POSIX descriptors: an owned descriptor, reading a whole
// file, writing all of a buffer. Every other module reads and writes whole
// files through here, so EINTR, short writes and non-regular files are
// handled in one place. Safe from several threads (no shared state).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillory {

// A file descriptor that is closed exactly once, when its owner goes.
// Moving hands the descriptor over; -1 means none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  int release();
  // Closes now; returns close(2)'s result (0 when there was nothing to close),
  // so a writer can see a failure the kernel reports only at close.
  int close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added; an invalid UniqueFd with errno set on failure.
UniqueFd open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Reads from `fd` to its end, appending to `out`. False with errno set on a
// read error (EINTR is retried).
bool read_all(int fd, std::string& out);

// Writes all of `data` to `fd`. False with errno set on failure (EINTR is
// retried; a write that makes no progress counts as a failure).
bool write_all(int fd, std::string_view data);

// A file that could not be read, with a Russian message naming it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of a regular file. Only regular files are read: a path
// to a device or a pipe would otherwise block the call or never end.
// Throws FileError: "Файл не найден: …", "Не является обычным файлом: …",
// "Не удалось прочитать файл: …".
std::string read_file(const std::filesystem::path& path);

// The same, but nullopt instead of an exception, for callers to whom a
// missing or unreadable file means "none" (a page the server does not have,
// an optional trust file). Links are followed unless `no_follow`.
std::optional<std::string> read_file_if_any(const std::filesystem::path& path,
                                            bool no_follow = false);

// Writes `data` as the file `path`, or leaves no trace: the bytes go to a
// new hidden file beside it (mode `mode`, never one that exists), which is
// renamed over `path` only when every byte is written; on any failure (a
// full disk among them) that file is removed and FileError thrown, in
// Russian, naming `path`.
void write_file_atomically(const std::filesystem::path& path, std::string_view data,
                           mode_t mode = 0600);

}  // namespace quillory
