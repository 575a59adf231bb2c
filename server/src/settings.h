// Server settings from command-line flags, falling back to environment variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "secret_file.h"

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
  // The data API's connections: by default `database` logged in as authenticator.
  std::string data_api_database;
  std::string jwt_secret = kDevelopmentJwtSecret;
  std::string jwt_secret_file;          // where jwt_secret was read from, when it was
  bool allow_development_secret = false;  // only the test stack runs with the public secret
  std::string anon_key = kDevelopmentAnonKey;
  // Project keys in the hosted service's newer form (sb_publishable_…): not JWTs, they stand for
  // the anon role wherever the anon key is accepted.
  std::vector<std::string> publishable_keys;
  std::string public_url;  // how browsers reach this server; default http://<listen>
  std::string site_url = "kinnest://app";
  std::vector<std::string> redirect_allow = {"kinnest://app", "http://127.0.0.1:*",
                                             "http://localhost:*"};
  // Origins whose pages may read this server's answers (same forms as redirect_allow); the site
  // URL's origin is always one of them.
  std::vector<std::string> cors_origins = {"kinnest://app", "http://127.0.0.1:*",
                                           "http://localhost:*", "http://[::1]:*"};
  std::string smtp_host;  // empty: no relay
  int smtp_port = 25;
  std::string smtp_from = "Kinnest <no-reply@kinnest.local>";
  // The outbox is read with the token kept in this file (owner-only); empty: it is not readable.
  std::string outbox_token_file;
  int outbox_max_bytes = 4 * 1024 * 1024;
  int db_pool_size = 8;
  // The data API's own pool, and how many of its connections one user's requests use at once.
  int data_api_pool_size = 12;
  int data_api_per_user = 8;
  int db_connect_timeout_seconds = 3;
  int db_statement_timeout_ms = 10'000;
  int db_wait_limit_ms = 5'000;  // a request that waits longer for the database gets 503
  int jwt_expiry_seconds = 3600;
  int otp_interval_seconds = 60;         // between two sign-in mails to one address
  int otp_per_address_per_hour = 10;     // sign-in mails to one address
  int otp_per_client_per_hour = 30;      // sign-in mails asked for from one client address
  int otp_total_per_hour = 200;          // sign-in mails in all
  int invites_per_day = 20;              // member invites per user
  size_t max_body_bytes = 5 * 1024 * 1024;
  int http_idle_timeout_seconds = 30;    // a keep-alive connection without a request is closed
  // Threads that read requests and write answers, each with its own socket on the port; 0: as
  // many as httpThreadsFor gives for the machine's cores.
  int http_threads = 0;
  int listen_backlog = 1024;
  int realtime_idle_timeout_seconds = 60;               // a socket silent this long is closed
  int realtime_backlog_limit_bytes = 16 * 1024 * 1024;  // unsent frames one socket may hold
  int realtime_sockets_per_user = 50;
  int realtime_sockets_per_client = 200;
  int realtime_channels_per_socket = 100;
  bool listens_beyond_loopback() const;
};

struct SettingsParse {
  std::optional<Settings> settings;
  std::string error;  // set when the flags cannot be used
  bool help = false;
  bool print_anon_key = false;  // --print-anon-key: print the anon key for the secret and exit
};

// Reads an owner-only secret file; nothing with `error` set when it cannot be used.
using ReadSecretFile = Result<std::string, SecretFileError> (*)(const std::string& path);

// argv flags win over environment variables (KINNEST_SERVER_*). `getenv` is injectable for tests.
// `conninfo` (key=value pairs or a postgresql:// URI) with its user replaced by `user`.
std::string conninfoForUser(const std::string& conninfo, const std::string& user);

SettingsParse parseSettings(const std::vector<std::string>& args,
                            const char* (*getenv_fn)(const char*),
                            ReadSecretFile read_secret = nullptr, int64_t now = 0);

// An anon key signed with `secret`: role anon, issued at `now`, valid for ten years.
std::string anonKeyFor(const std::string& secret, int64_t now);

std::string settingsUsage();

// The HTTP threads for the --http-threads setting on a machine of `cores` cores: the setting
// when it names a number, else half the cores, from 1 to 4 (the main loop, the database's
// connections and PostgreSQL itself need the others).
int httpThreadsFor(int setting, unsigned cores);

// sb_publishable_ followed by at least 16 letters, digits, '-' or '_'.
bool isPublishableKeyForm(const std::string& key);

}  // namespace kinnest
