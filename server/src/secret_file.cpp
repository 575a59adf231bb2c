/*
 * Reads and creates small secret files, reporting each refusal as a reason. ensureOwnerOnlyToken
 * tries to create the file first and falls back to readOwnerOnlyFile when the path is taken, so an
 * existing token passes the same checks.
 */
#include "secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto.h"

namespace kinnest {

namespace {

// Owns one file descriptor; one owner only.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int owned) : fd(owned) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads errno, so call it before anything else can change it.
std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

Result<std::string, SecretFileError> readOwnerOnlyFile(const std::string& path) {
  // The checks below use this descriptor, not the path, so they describe the very file that is
  // read.
  Fd file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) {
    return SecretFileError{errno == ELOOP ? "is a symbolic link" : systemError("cannot open")};
  }
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    return SecretFileError{systemError("cannot inspect")};
  }
  if (!S_ISREG(st.st_mode)) {
    return SecretFileError{"is not a regular file"};
  }
  if (st.st_uid != geteuid()) {
    return SecretFileError{"belongs to another user"};
  }
  // Any group or other bit refuses the file: 0640 leaves 0040, while 0600 and 0700 leave 0.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    return SecretFileError{"is open to other users (chmod 600 it)"};
  }
  if (st.st_size > 64 * 1024) {
    return SecretFileError{"is too large for a secret"};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return SecretFileError{systemError("cannot read")};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

Result<std::string, SecretFileError> ensureOwnerOnlyToken(const std::string& path) {
  const std::string token = base64UrlEncode(randomBytes(32));
  // O_EXCL lets just one caller create the file; a symbolic link at the path also gives EEXIST,
  // and readOwnerOnlyFile then refuses it.
  Fd file{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) {
    if (errno != EEXIST) {
      return SecretFileError{systemError("cannot create")};
    }
    auto existing = readOwnerOnlyFile(path);
    if (!existing) return existing;
    // Drops the line end that is written after a new token, so both paths return the same string.
    std::string& text = existing.value();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() < 32) {
      return SecretFileError{"holds no usable token (delete it to have a new one made)"};
    }
    return existing;
  }
  const std::string text = token + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(file.fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Removes the partial file, or the next call would find it and take it for an existing
      // token.
      unlink(path.c_str());
      return SecretFileError{systemError("cannot write")};
    }
    written += static_cast<size_t>(n);
  }
  return token;
}

}  // namespace kinnest
