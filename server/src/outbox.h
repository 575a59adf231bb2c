// Every mail the server sends: logged (without its secrets), kept in memory for GET /_outbox up to
// a bound in bytes, and handed to the SMTP relay when one is configured. With a relay the mail
// itself goes out and the outbox keeps only who got what, without links or codes.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kinnest {

class SmtpRelay;

struct Mail {
  std::string id;
  std::string kind;  // "sign-in", "household-welcome", "member-invite"
  std::string to;
  std::string subject;
  std::string text;
  std::optional<std::string> link;         // sign-in mails
  std::optional<std::string> code;         // sign-in mails: the 6-digit code
  std::optional<std::string> invite_code;  // household mails
  std::string created_at;                  // ISO-8601 UTC
  int64_t created_ms = 0;                  // the same, for the size bound
  nlohmann::json toJson() const;
};

class Outbox {
 public:
  Outbox(SmtpRelay* relay, size_t max_bytes) : relay_(relay), max_bytes_(max_bytes) {}
  void add(Mail mail);
  // Newest last; only mails to `to` when given.
  nlohmann::json list(const std::optional<std::string>& to) const;

 private:
  SmtpRelay* relay_;
  size_t max_bytes_;
  mutable std::mutex mutex_;
  std::deque<Mail> mails_;
};

std::string isoNow();

}  // namespace kinnest
