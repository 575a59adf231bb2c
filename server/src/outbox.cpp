#include "outbox.h"

#include <glib.h>

#include "crypto.h"
#include "smtp.h"

namespace kinnest {

std::string isoNow() {
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree char* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
  char millis[8];
  g_snprintf(millis, sizeof millis, ".%03dZ", g_date_time_get_microsecond(now) / 1000);
  return std::string(text) + millis;
}

nlohmann::json Mail::toJson() const {
  nlohmann::json j = {{"id", id},           {"kind", kind}, {"to", to},
                      {"subject", subject}, {"text", text}, {"created_at", created_at}};
  if (link) j["link"] = *link;
  if (code) j["code"] = *code;
  if (invite_code) j["invite_code"] = *invite_code;
  return j;
}

void Outbox::add(Mail mail) {
  if (mail.id.empty()) mail.id = randomUuid();
  if (mail.created_at.empty()) mail.created_at = isoNow();
  // The log names the mail but never its link or code: those are sign-in secrets.
  g_message("outbox: %s mail to %s: \"%s\"%s", mail.kind.c_str(), mail.to.c_str(),
            mail.subject.c_str(), relay_ ? " (sent through the SMTP relay)" : "");
  if (relay_) relay_->send(mail);
  std::lock_guard lock(mutex_);
  mails_.push_back(std::move(mail));
  while (mails_.size() > kKept) mails_.pop_front();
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
