// Every mail the server sends: logged (without its secrets), kept in memory for GET /_outbox, and
// handed to the SMTP relay when one is configured.
#pragma once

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
  nlohmann::json toJson() const;
};

class Outbox {
 public:
  explicit Outbox(SmtpRelay* relay) : relay_(relay) {}
  void add(Mail mail);
  // Newest last; only mails to `to` when given.
  nlohmann::json list(const std::optional<std::string>& to) const;

 private:
  static constexpr size_t kKept = 1000;
  SmtpRelay* relay_;
  mutable std::mutex mutex_;
  std::deque<Mail> mails_;
};

std::string isoNow();

}  // namespace kinnest
