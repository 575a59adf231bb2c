/*
 * Takes each outgoing mail, fills in its missing id and times, logs it, passes it to the relay if
 * there is one, and keeps a copy in a list bounded by size. The mutex guards that list alone, so a
 * relay call does not hold up readers.
 */
#include "outbox.h"

#include <glib.h>

#include "crypto.h"
#include "otp.h"
#include "outbox_access.h"
#include "smtp.h"

namespace kinnest {

std::string isoNow() {
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree char* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
  char millis[8];
  // Microseconds divided by 1000 give 0 to 999, padded to three digits: 7045 becomes ".007Z",
  // which fits the buffer with its terminator.
  g_snprintf(millis, sizeof millis, ".%03dZ", g_date_time_get_microsecond(now) / 1000);
  return std::string(text) + millis;
}

nlohmann::json Mail::toJson() const {
  nlohmann::json j = {{"id", id},           {"kind", kind}, {"to", to},
                      {"subject", subject}, {"text", text}, {"created_at", created_at}};
  // An unset optional leaves its key out of the object instead of writing null.
  if (link) j["link"] = *link;
  if (code) j["code"] = *code;
  if (invite_code) j["invite_code"] = *invite_code;
  return j;
}

void Outbox::add(Mail mail) {
  if (mail.id.empty()) mail.id = randomUuid();
  if (mail.created_at.empty()) mail.created_at = isoNow();
  const int64_t now_ms = g_get_real_time() / 1000;
  if (mail.created_ms == 0) mail.created_ms = now_ms;
  // The log names the mail but never its link or code: those are sign-in secrets.
  g_message("outbox: %s mail to %s: \"%s\"%s", mail.kind.c_str(), mail.to.c_str(),
            mail.subject.c_str(), relay_ ? " (sent through the SMTP relay)" : "");
  if (relay_) {
    // The relay must get the mail before the lines below wipe its text, link and codes.
    relay_->send(mail);
    // Delivered by mail: the copy kept here says that it went, not what it said.
    mail.text = "(sent through the mail relay; the text is not kept here)";
    mail.link.reset();
    mail.code.reset();
    mail.invite_code.reset();
  }
  std::lock_guard lock(mutex_);
  mails_.push_back(std::move(mail));
  std::vector<OutboxEntry> entries;
  entries.reserve(mails_.size());
  for (const auto& m : mails_) {
    // The size is an estimate: the three strings plus a flat 256 bytes for the rest.
    entries.push_back({m.kind == "sign-in", m.to,
                       m.text.size() + m.subject.size() + m.to.size() + 256, m.created_ms});
  }
  const std::vector<size_t> drop =
      outboxOverflow(entries, max_bytes_, now_ms, int64_t{kOtpLifetimeSeconds} * 1000);
  // The indices come in ascending order and are erased from the highest down, so the remaining
  // ones stay right: for 0 and 2, mail 2 goes first.
  for (size_t k = drop.size(); k-- > 0;) mails_.erase(mails_.begin() + static_cast<long>(drop[k]));
}

nlohmann::json Outbox::list(const std::optional<std::string>& to) const {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& m : mails_) {
    if (!to || m.to == *to) out.push_back(m.toJson());
  }
  return out;
}

}  // namespace kinnest
