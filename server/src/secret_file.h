// Secrets kept in files that only their owner may read: the JWT secret, the outbox token.
#pragma once

#include <string>

#include "result.h"

namespace kinnest {

// Why a secret file cannot be used, for the start-up message ("belongs to another user").
struct SecretFileError {
  std::string reason;
};

// The contents of `path` when it is a regular file (not a symbolic link) owned by this process's
// user and readable or writable by nobody else; otherwise why not.
Result<std::string, SecretFileError> readOwnerOnlyFile(const std::string& path);

// The token kept in `path`; when the file does not exist yet it is created (mode 0600) with a new
// random token. Refused like readOwnerOnlyFile when the file exists but is not owner-only.
Result<std::string, SecretFileError> ensureOwnerOnlyToken(const std::string& path);

}  // namespace kinnest
