// Server settings from command-line flags, falling back to environment variables.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kinnest {

inline constexpr const char* kDevelopmentJwtSecret =
    "super-secret-jwt-token-with-at-least-32-characters-long";
inline constexpr const char* kDevelopmentAnonKey =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOj"
    "E5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";

struct Settings {
  std::string listen_host = "127.0.0.1";
  int listen_port = 54321;
  std::string database = "dbname=kinnest";
  std::string jwt_secret = kDevelopmentJwtSecret;
  std::string anon_key = kDevelopmentAnonKey;
  // Project keys in the hosted service's newer form (sb_publishable_…): not JWTs, they stand for
  // the anon role wherever the anon key is accepted.
  std::vector<std::string> publishable_keys;
  std::string public_url;  // how browsers reach this server; default http://<listen>
  std::string site_url = "kinnest://app";
  std::vector<std::string> redirect_allow = {"kinnest://app", "http://127.0.0.1:*",
                                             "http://localhost:*"};
  std::string smtp_host;  // empty: no relay
  int smtp_port = 25;
  std::string smtp_from = "Kinnest <no-reply@kinnest.local>";
  int db_pool_size = 8;
  int jwt_expiry_seconds = 3600;
  int otp_interval_seconds = 60;   // between two sign-in mails to one address
  int invites_per_day = 20;  // member invites per user
  size_t max_body_bytes = 5 * 1024 * 1024;
  int realtime_idle_timeout_seconds = 60;               // a socket silent this long is closed
  int realtime_backlog_limit_bytes = 16 * 1024 * 1024;  // unsent frames one socket may hold
  bool listens_beyond_loopback() const;
};

struct SettingsParse {
  std::optional<Settings> settings;
  std::string error;  // set when the flags cannot be used
  bool help = false;
};

// argv flags win over environment variables (KINNEST_SERVER_*). `getenv` is injectable for tests.
SettingsParse parseSettings(const std::vector<std::string>& args,
                            const char* (*getenv_fn)(const char*));

std::string settingsUsage();

// sb_publishable_ followed by at least 16 letters, digits, '-' or '_'.
bool isPublishableKeyForm(const std::string& key);

}  // namespace kinnest
