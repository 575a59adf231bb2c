// Secrets kept in files that only their owner may read: the JWT secret, the outbox token.
#pragma once

#include <optional>
#include <string>

namespace kinnest {

// The contents of `path` when it is a regular file (not a symbolic link) owned by this process's
// user and readable or writable by nobody else; nothing, with `error` saying why, otherwise.
std::optional<std::string> readOwnerOnlyFile(const std::string& path, std::string& error);

// The token kept in `path`; when the file does not exist yet it is created (mode 0600) with a new
// random token. Refused like readOwnerOnlyFile when the file exists but is not owner-only.
std::optional<std::string> ensureOwnerOnlyToken(const std::string& path, std::string& error);

}  // namespace kinnest
