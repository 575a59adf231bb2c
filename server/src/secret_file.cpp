#include "secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto.h"

namespace kinnest {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> readOwnerOnlyFile(const std::string& path, std::string& error) {
  Fd file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) {
    error = errno == ELOOP ? "is a symbolic link" : systemError("cannot open");
    return std::nullopt;
  }
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    error = systemError("cannot inspect");
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "is not a regular file";
    return std::nullopt;
  }
  if (st.st_uid != geteuid()) {
    error = "belongs to another user";
    return std::nullopt;
  }
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    error = "is open to other users (chmod 600 it)";
    return std::nullopt;
  }
  if (st.st_size > 64 * 1024) {
    error = "is too large for a secret";
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = systemError("cannot read");
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::optional<std::string> ensureOwnerOnlyToken(const std::string& path, std::string& error) {
  const std::string token = base64UrlEncode(randomBytes(32));
  Fd file{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) {
    if (errno != EEXIST) {
      error = systemError("cannot create");
      return std::nullopt;
    }
    std::optional<std::string> existing = readOwnerOnlyFile(path, error);
    if (existing) {
      while (!existing->empty() && (existing->back() == '\n' || existing->back() == '\r')) {
        existing->pop_back();
      }
      if (existing->size() < 32) {
        error = "holds no usable token (delete it to have a new one made)";
        return std::nullopt;
      }
    }
    return existing;
  }
  const std::string text = token + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(file.fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = systemError("cannot write");
      unlink(path.c_str());
      return std::nullopt;
    }
    written += static_cast<size_t>(n);
  }
  return token;
}

}  // namespace kinnest
