/*
 * Turns the command line and environment into one checked Settings value, or an error text. The
 * option table drives the usage text, the environment lookup and the flag parser; parseSettings
 * gathers raw strings from both sources into one map and only then converts them. The secret is
 * settled first, since the development-secret check and the anon key depend on it, and numbers and
 * the public URL follow. Small helpers parse integers and addresses, check key forms, sign anon
 * keys and rewrite a database connection string. Nothing is shared between calls: the table is
 * constant and all other state is local.
 */
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "jwt.h"
#include "redirect.h"

namespace kinnest {

namespace {

// One row of the option table. `env` is dereferenced to see whether it is empty, so an option
// without a variable holds "" and not null. Rows that leave out the last field get boolean =
// false.
struct Option {
  const char* flag;
  const char* env;
  const char* help;
  bool boolean = false;  // a switch: takes no value (its variable: 1 or true)
};

// A flag that is not listed here is refused as unknown, and a listed one has an effect only if
// parseSettings also reads it, so a new option needs both. The defaults quoted in the help are
// plain text: keep them in step with the initialisers in Settings.
const Option kOptions[] = {
    {"--listen", "KINNEST_SERVER_LISTEN", "HOST:PORT to listen on (default 127.0.0.1:54321)"},
    {"--database", "KINNEST_SERVER_DATABASE", "libpq connection string (default dbname=kinnest)"},
    {"--data-api-database", "KINNEST_SERVER_DATA_API_DATABASE",
     "connection string of the data API (default: --database as user authenticator)"},
    {"--jwt-secret-file", "KINNEST_SERVER_JWT_SECRET_FILE",
     "file holding the HS256 secret, readable by its owner only"},
    {"--jwt-secret", "KINNEST_SERVER_JWT_SECRET",
     "the HS256 secret itself (prefer --jwt-secret-file: a command line is visible to others)"},
    {"--allow-development-secret", "KINNEST_SERVER_ALLOW_DEVELOPMENT_SECRET",
     "run with the public development secret (tests only: anyone can sign tokens for it)", true},
    {"--print-anon-key", "", "print an anon key signed with the secret and exit", true},
    {"--anon-key", "KINNEST_SERVER_ANON_KEY", "the public anon key the page sends"},
    {"--publishable-key", "KINNEST_SERVER_PUBLISHABLE_KEY",
     "comma-separated publishable keys (sb_publishable_...) accepted like the anon key"},
    {"--public-url", "KINNEST_SERVER_PUBLIC_URL", "URL browsers use to reach this server"},
    {"--site-url", "KINNEST_SERVER_SITE_URL", "where sign-in links return by default"},
    {"--redirect-allow", "KINNEST_SERVER_REDIRECT_ALLOW",
     "comma-separated return addresses (scheme://host[:port|:*][/path])"},
    {"--cors-origins", "KINNEST_SERVER_CORS_ORIGINS",
     "comma-separated origins whose pages may read answers (default kinnest://app and loopback)"},
    {"--smtp", "KINNEST_SERVER_SMTP", "HOST:PORT of an SMTP relay (default: none)"},
    {"--smtp-from", "KINNEST_SERVER_SMTP_FROM", "sender of outgoing mail"},
    {"--outbox-token-file", "KINNEST_SERVER_OUTBOX_TOKEN_FILE",
     "owner-only file with the token that reads GET /_outbox (made when missing)"},
    {"--outbox-max-bytes", "KINNEST_SERVER_OUTBOX_MAX_BYTES",
     "bytes of mail the outbox keeps (4194304)"},
    {"--db-pool", "KINNEST_SERVER_DB_POOL", "database connections (default 8)"},
    {"--data-api-pool", "KINNEST_SERVER_DATA_API_POOL",
     "database connections of the data API (default 12)"},
    {"--data-api-per-user", "KINNEST_SERVER_DATA_API_PER_USER",
     "data API connections one user's requests use at once (default 8)"},
    {"--db-connect-timeout", "KINNEST_SERVER_DB_CONNECT_TIMEOUT",
     "seconds to wait for a database connection (3)"},
    {"--db-statement-timeout", "KINNEST_SERVER_DB_STATEMENT_TIMEOUT",
     "milliseconds one statement may run (10000)"},
    {"--db-wait-limit", "KINNEST_SERVER_DB_WAIT_LIMIT",
     "milliseconds a request may wait for the database before it is answered 503 (5000)"},
    {"--jwt-expiry", "KINNEST_SERVER_JWT_EXPIRY", "access token lifetime in seconds (3600)"},
    {"--otp-interval", "KINNEST_SERVER_OTP_INTERVAL",
     "seconds between sign-in mails to one address (60)"},
    {"--invites-per-day", "KINNEST_SERVER_INVITES_PER_DAY", "member invites per user per day (20)"},
    {"--otp-per-address", "KINNEST_SERVER_OTP_PER_ADDRESS",
     "sign-in mails to one address per hour (10)"},
    {"--otp-per-client", "KINNEST_SERVER_OTP_PER_CLIENT",
     "sign-in mails one client address may ask for per hour (30)"},
    {"--otp-total", "KINNEST_SERVER_OTP_TOTAL", "sign-in mails per hour in all (200)"},
    {"--http-idle-timeout", "KINNEST_SERVER_HTTP_IDLE_TIMEOUT",
     "seconds a keep-alive connection may wait for its next request (30)"},
    {"--http-threads", "KINNEST_SERVER_HTTP_THREADS",
     "threads reading requests and writing answers (default half the cores, 1 to 4)"},
    {"--listen-backlog", "KINNEST_SERVER_LISTEN_BACKLOG",
     "connections the system queues before the server accepts them (1024)"},
    {"--realtime-idle-timeout", "KINNEST_SERVER_REALTIME_IDLE_TIMEOUT",
     "seconds a realtime socket may stay silent before it is closed (60)"},
    {"--realtime-backlog-limit", "KINNEST_SERVER_REALTIME_BACKLOG_LIMIT",
     "bytes of unsent frames a realtime socket may hold before it is closed (16777216)"},
    {"--realtime-per-user", "KINNEST_SERVER_REALTIME_PER_USER",
     "realtime sockets one user may have joined at once (50)"},
    {"--realtime-per-client", "KINNEST_SERVER_REALTIME_PER_CLIENT",
     "realtime sockets one client address may hold open (200)"},
    {"--realtime-channels", "KINNEST_SERVER_REALTIME_CHANNELS",
     "channels one realtime socket may join (100)"},
};

// Succeeds only when the whole text is one decimal number: "12x", " 12", "+12" and "" fail, and so
// does a value too large for int. A leading minus is accepted, so callers check the range
// themselves.
bool parseInt(const std::string& text, int& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Splits at the last colon because an IPv6 host has colons of its own: "[::1]:8080" gives host
// "::1" and port 8080. The brackets are dropped here and put back where a URL is built. An empty
// host or a port outside 1 to 65535 fails, and `host` and `port` may already have been overwritten
// by then.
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
  // The prefix has 15 characters, so the shortest accepted key has 31. The length is tested first,
  // and the loop below then looks only at what follows the prefix.
  if (key.size() < prefix.size() + 16 || key.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < key.size(); ++i) {
    // Plain ASCII ranges keep the result independent of the locale.
    const char c = key[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

int httpThreadsFor(int setting, unsigned cores) {
  if (setting > 0) return setting;
  // Halving rounds down and the clamp mends the ends: 0 or 1 core gives 1 thread, 6 give 3, 16
  // give 4. An explicit setting returns above and is not capped.
  return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

bool Settings::listens_beyond_loopback() const {
  return !(listen_host == "127.0.0.1" || listen_host == "::1" || listen_host == "localhost");
}

std::string settingsUsage() {
  std::string out = "Usage: kinnest-household-server [options]\n";
  for (const auto& o : kOptions) {
    out += std::string("  ") + o.flag + (o.boolean ? "   " : " VALUE   ") + o.help +
           (*o.env ? std::string(" [$") + o.env + "]" : std::string()) + "\n";
  }
  return out;
}

// Appends the user instead of editing the string, relying on the later value winning.
// "dbname=kinnest" becomes "dbname=kinnest user=authenticator"; a URI that already has a query,
// such as ?sslmode=require, gets "&user=authenticator". `user` goes in as it is, without quoting
// or escaping.
std::string conninfoForUser(const std::string& conninfo, const std::string& user) {
  if (conninfo.find("://") != std::string::npos) {
    // A URI: query parameters come after the user in the authority and override it.
    return conninfo + (conninfo.find('?') == std::string::npos ? "?" : "&") + "user=" + user;
  }
  // Of two keywords libpq takes the last.
  return conninfo + " user=" + user;
}

std::string anonKeyFor(const std::string& secret, int64_t now) {
  // Counted in seconds, as JWT times are, with years of 365 days: 315360000 in all.
  const int64_t ten_years = int64_t{10} * 365 * 24 * 3600;
  return signJwt({{"iss", "kinnest-household-server"},
                  {"role", "anon"},
                  {"iat", now},
                  {"exp", now + ten_years}},
                 secret);
}

// Values are collected as text first and interpreted afterwards, so the order of flags on the
// command line does not matter except when one is repeated: the last wins. The first problem found
// ends the parse with `error` set. `now` goes into the generated anon key, so a caller that wants
// a usable key passes the current time in seconds.
SettingsParse parseSettings(const std::vector<std::string>& args,
                            const char* (*getenv_fn)(const char*), ReadSecretFile read_secret,
                            int64_t now) {
  SettingsParse result;
  std::map<std::string, std::string> values;
  for (const auto& o : kOptions) {
    if (!*o.env) continue;
    // A variable set to the empty string counts as unset and leaves the default. A flag written as
    // --name= differs: it stores an empty value.
    if (const char* v = getenv_fn(o.env); v && *v) values[o.flag] = v;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help returns before any secret is looked at, so it works on a machine with nothing
    // configured.
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    }
    std::string flag = arg, value;
    // Only the first '=' splits, because values may hold more: --database=dbname=kinnest gives the
    // value "dbname=kinnest".
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      flag = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const Option* option = nullptr;
    for (const auto& o : kOptions) {
      if (flag == o.flag) option = &o;
    }
    if (!option) {
      result.error = "unknown option " + arg;
      return result;
    }
    if (option->boolean) {
      if (eq != std::string::npos) {
        result.error = flag + " takes no value";
        return result;
      }
      // Stored as text so that a switch from the command line and one from the environment are
      // read the same way by on().
      value = "1";
    } else if (eq == std::string::npos) {
      if (i + 1 >= args.size()) {
        result.error = flag + " needs a value";
        return result;
      }
      // Takes the next argument whatever it looks like and moves the index past it, so it is not
      // parsed as a flag.
      value = args[++i];
    }
    // Replaces what the environment put there, which is how flags take precedence.
    values[flag] = value;
  }

  Settings s;
  // Returns null for an option nobody gave, so the default in Settings stays, and a pointer to the
  // text otherwise, even when empty. The pointers refer into `values`, which must not change from
  // here on.
  auto take = [&](const char* flag) -> const std::string* {
    auto it = values.find(flag);
    return it == values.end() ? nullptr : &it->second;
  };
  auto on = [&](const char* flag) {
    const std::string* v = take(flag);
    return v && (*v == "1" || *v == "true" || *v == "yes");
  };
  if (auto v = take("--listen"); v && !parseHostPort(*v, s.listen_host, s.listen_port)) {
    result.error = "--listen needs HOST:PORT";
    return result;
  }
  if (auto v = take("--database")) s.database = *v;
  if (auto v = take("--data-api-database")) s.data_api_database = *v;
  s.allow_development_secret = on("--allow-development-secret");
  result.print_anon_key = on("--print-anon-key");
  const std::string* secret_file = take("--jwt-secret-file");
  const std::string* secret = take("--jwt-secret");
  // Both sources are already merged, so a file named by a flag also conflicts with a secret set in
  // the environment.
  if (secret_file && secret) {
    result.error = "give either --jwt-secret-file or --jwt-secret, not both";
    return result;
  }
  // With neither option given and the development secret allowed, no branch here runs and
  // jwt_secret keeps its default.
  if (secret_file) {
    if (!read_secret) {
      result.error = "--jwt-secret-file cannot be read here";
      return result;
    }
    auto read = read_secret(*secret_file);
    if (!read) {
      result.error = "--jwt-secret-file " + *secret_file + ": " + read.error().reason;
      return result;
    }
    // A reference, so the trimming below changes the text that is then stored. Only line ends at
    // the very end go; spaces and inner line breaks remain part of the secret.
    std::string& text = read.value();
    // A trailing newline (echo, an editor) is not part of the secret.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    s.jwt_secret = text;
    s.jwt_secret_file = *secret_file;
  } else if (secret) {
    s.jwt_secret = *secret;
  } else if (!s.allow_development_secret) {
    result.error =
        "no JWT secret: give --jwt-secret-file FILE (scripts/lib/household-secret.sh makes one)";
    return result;
  }
  // Compares the value, not where it came from, so naming the development secret outright by file,
  // flag or variable is refused too.
  if (s.jwt_secret == kDevelopmentJwtSecret && !s.allow_development_secret) {
    result.error =
        "the public development JWT secret lets anyone sign tokens for this server; it is refused "
        "unless --allow-development-secret is given";
    return result;
  }
  // Three cases: a given key is taken as it is, without checking it against the secret; a secret
  // of one's own gets a freshly signed key; the development secret keeps the default anon key.
  if (auto v = take("--anon-key")) {
    s.anon_key = *v;
  } else if (s.jwt_secret != kDevelopmentJwtSecret) {
    s.anon_key = anonKeyFor(s.jwt_secret, now);
  }
  if (auto v = take("--publishable-key")) {
    s.publishable_keys = splitList(*v);
    // One malformed key rejects the whole list, and the message does not repeat the key.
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
  // A given list replaces the default entries and does not add to them.
  if (auto v = take("--redirect-allow")) s.redirect_allow = splitList(*v);
  if (auto v = take("--cors-origins")) s.cors_origins = splitList(*v);
  if (auto v = take("--smtp"); v && !parseHostPort(*v, s.smtp_host, s.smtp_port)) {
    result.error = "--smtp needs HOST:PORT";
    return result;
  }
  if (auto v = take("--smtp-from")) s.smtp_from = *v;
  if (auto v = take("--outbox-token-file")) s.outbox_token_file = *v;
  // Pairs each numeric flag with the field it fills. The pointers lead into `s`, so the loop below
  // must run before `s` is moved into the result.
  const std::pair<const char*, int*> ints[] = {
      {"--db-pool", &s.db_pool_size},
      {"--data-api-pool", &s.data_api_pool_size},
      {"--data-api-per-user", &s.data_api_per_user},
      {"--db-connect-timeout", &s.db_connect_timeout_seconds},
      {"--db-statement-timeout", &s.db_statement_timeout_ms},
      {"--db-wait-limit", &s.db_wait_limit_ms},
      {"--jwt-expiry", &s.jwt_expiry_seconds},
      {"--otp-interval", &s.otp_interval_seconds},
      {"--invites-per-day", &s.invites_per_day},
      {"--otp-per-address", &s.otp_per_address_per_hour},
      {"--otp-per-client", &s.otp_per_client_per_hour},
      {"--otp-total", &s.otp_total_per_hour},
      {"--outbox-max-bytes", &s.outbox_max_bytes},
      {"--http-idle-timeout", &s.http_idle_timeout_seconds},
      {"--listen-backlog", &s.listen_backlog},
      {"--http-threads", &s.http_threads},
      {"--realtime-idle-timeout", &s.realtime_idle_timeout_seconds},
      {"--realtime-backlog-limit", &s.realtime_backlog_limit_bytes},
      {"--realtime-per-user", &s.realtime_sockets_per_user},
      {"--realtime-per-client", &s.realtime_sockets_per_client},
      {"--realtime-channels", &s.realtime_channels_per_socket},
  };
  for (const auto& [flag, target] : ints) {
    // Zero passes here, and negative or malformed numbers are errors.
    if (auto v = take(flag); v && (!parseInt(*v, *target) || *target < 0)) {
      result.error = std::string(flag) + " needs a whole number";
      return result;
    }
  }
  // Values that are valid numbers but too small are raised without an error: --db-pool 0 gives 1
  // and --jwt-expiry 10 gives 60. Fields without a line here keep a 0, as http_threads must, where
  // 0 means choosing by the number of cores.
  if (s.db_pool_size < 1) s.db_pool_size = 1;
  if (s.data_api_pool_size < 1) s.data_api_pool_size = 1;
  if (s.data_api_per_user < 1) s.data_api_per_user = 1;
  if (s.db_connect_timeout_seconds < 1) s.db_connect_timeout_seconds = 1;
  if (s.jwt_expiry_seconds < 60) s.jwt_expiry_seconds = 60;
  if (s.realtime_idle_timeout_seconds < 1) s.realtime_idle_timeout_seconds = 1;
  if (s.http_idle_timeout_seconds < 1) s.http_idle_timeout_seconds = 1;
  if (s.listen_backlog < 16) s.listen_backlog = 16;
  // Counts bytes, after the line ends were trimmed. HS256 calls for a key at least as long as its
  // 256-bit hash, which is 32 bytes.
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
  // The one place that fills `settings`, so a caller that finds it set knows every check above has
  // passed.
  result.settings = std::move(s);
  return result;
}

}  // namespace kinnest
