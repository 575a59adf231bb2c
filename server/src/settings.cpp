#include "settings.h"

#include <charconv>
#include <map>

#include "redirect.h"

namespace kinnest {

namespace {

struct Option {
  const char* flag;
  const char* env;
  const char* help;
};

const Option kOptions[] = {
    {"--listen", "KINNEST_SERVER_LISTEN", "HOST:PORT to listen on (default 127.0.0.1:54321)"},
    {"--database", "KINNEST_SERVER_DATABASE", "libpq connection string (default dbname=kinnest)"},
    {"--jwt-secret", "KINNEST_SERVER_JWT_SECRET",
     "HS256 secret (default: the public development secret)"},
    {"--anon-key", "KINNEST_SERVER_ANON_KEY", "the public anon key the page sends"},
    {"--publishable-key", "KINNEST_SERVER_PUBLISHABLE_KEY",
     "comma-separated publishable keys (sb_publishable_...) accepted like the anon key"},
    {"--public-url", "KINNEST_SERVER_PUBLIC_URL", "URL browsers use to reach this server"},
    {"--site-url", "KINNEST_SERVER_SITE_URL", "where sign-in links return by default"},
    {"--redirect-allow", "KINNEST_SERVER_REDIRECT_ALLOW",
     "comma-separated return addresses (scheme://host[:port|:*][/path])"},
    {"--smtp", "KINNEST_SERVER_SMTP", "HOST:PORT of an SMTP relay (default: none)"},
    {"--smtp-from", "KINNEST_SERVER_SMTP_FROM", "sender of outgoing mail"},
    {"--db-pool", "KINNEST_SERVER_DB_POOL", "database connections (default 8)"},
    {"--jwt-expiry", "KINNEST_SERVER_JWT_EXPIRY", "access token lifetime in seconds (3600)"},
    {"--otp-interval", "KINNEST_SERVER_OTP_INTERVAL",
     "seconds between sign-in mails to one address (60)"},
    {"--invites-per-day", "KINNEST_SERVER_INVITES_PER_DAY", "member invites per user per day (20)"},
    {"--realtime-idle-timeout", "KINNEST_SERVER_REALTIME_IDLE_TIMEOUT",
     "seconds a realtime socket may stay silent before it is closed (60)"},
    {"--realtime-backlog-limit", "KINNEST_SERVER_REALTIME_BACKLOG_LIMIT",
     "bytes of unsent frames a realtime socket may hold before it is closed (16777216)"},
};

bool parseInt(const std::string& text, int& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool parseHostPort(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return !host.empty() && parseInt(text.substr(colon + 1), port) && port > 0 && port < 65536;
}

}  // namespace

bool isPublishableKeyForm(const std::string& key) {
  constexpr std::string_view prefix = "sb_publishable_";
  if (key.size() < prefix.size() + 16 || key.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < key.size(); ++i) {
    const char c = key[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool Settings::listens_beyond_loopback() const {
  return !(listen_host == "127.0.0.1" || listen_host == "::1" || listen_host == "localhost");
}

std::string settingsUsage() {
  std::string out = "Usage: kinnest-household-server [options]\n";
  for (const auto& o : kOptions) {
    out += std::string("  ") + o.flag + " VALUE   " + o.help + " [$" + o.env + "]\n";
  }
  return out;
}

SettingsParse parseSettings(const std::vector<std::string>& args,
                            const char* (*getenv_fn)(const char*)) {
  SettingsParse result;
  std::map<std::string, std::string> values;
  for (const auto& o : kOptions) {
    if (const char* v = getenv_fn(o.env); v && *v) values[o.flag] = v;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    }
    std::string flag = arg, value;
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      flag = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool known = false;
    for (const auto& o : kOptions) known = known || flag == o.flag;
    if (!known) {
      result.error = "unknown option " + arg;
      return result;
    }
    if (eq == std::string::npos) {
      if (i + 1 >= args.size()) {
        result.error = flag + " needs a value";
        return result;
      }
      value = args[++i];
    }
    values[flag] = value;
  }

  Settings s;
  auto take = [&](const char* flag) -> const std::string* {
    auto it = values.find(flag);
    return it == values.end() ? nullptr : &it->second;
  };
  if (auto v = take("--listen"); v && !parseHostPort(*v, s.listen_host, s.listen_port)) {
    result.error = "--listen needs HOST:PORT";
    return result;
  }
  if (auto v = take("--database")) s.database = *v;
  if (auto v = take("--jwt-secret")) s.jwt_secret = *v;
  if (auto v = take("--anon-key")) s.anon_key = *v;
  if (auto v = take("--publishable-key")) {
    s.publishable_keys = splitList(*v);
    for (const std::string& key : s.publishable_keys) {
      if (!isPublishableKeyForm(key)) {
        result.error =
            "--publishable-key takes keys of the form sb_publishable_ and 16 or more letters, "
            "digits, - or _";
        return result;
      }
    }
  }
  if (auto v = take("--public-url")) s.public_url = *v;
  if (auto v = take("--site-url")) s.site_url = *v;
  if (auto v = take("--redirect-allow")) s.redirect_allow = splitList(*v);
  if (auto v = take("--smtp"); v && !parseHostPort(*v, s.smtp_host, s.smtp_port)) {
    result.error = "--smtp needs HOST:PORT";
    return result;
  }
  if (auto v = take("--smtp-from")) s.smtp_from = *v;
  const std::pair<const char*, int*> ints[] = {
      {"--db-pool", &s.db_pool_size},
      {"--jwt-expiry", &s.jwt_expiry_seconds},
      {"--otp-interval", &s.otp_interval_seconds},
      {"--invites-per-day", &s.invites_per_day},
      {"--realtime-idle-timeout", &s.realtime_idle_timeout_seconds},
      {"--realtime-backlog-limit", &s.realtime_backlog_limit_bytes},
  };
  for (const auto& [flag, target] : ints) {
    if (auto v = take(flag); v && (!parseInt(*v, *target) || *target < 0)) {
      result.error = std::string(flag) + " needs a whole number";
      return result;
    }
  }
  if (s.db_pool_size < 1) s.db_pool_size = 1;
  if (s.jwt_expiry_seconds < 60) s.jwt_expiry_seconds = 60;
  if (s.realtime_idle_timeout_seconds < 1) s.realtime_idle_timeout_seconds = 1;
  if (s.jwt_secret.size() < 32) {
    result.error = "the JWT secret must be at least 32 characters long";
    return result;
  }
  if (s.public_url.empty()) {
    const bool v6 = s.listen_host.find(':') != std::string::npos;
    s.public_url = "http://" + (v6 ? "[" + s.listen_host + "]" : s.listen_host) + ":" +
                   std::to_string(s.listen_port);
  }
  while (!s.public_url.empty() && s.public_url.back() == '/') s.public_url.pop_back();
  result.settings = std::move(s);
  return result;
}

}  // namespace kinnest
