/*
 * Builds the program's settings from several layers: built-in values, then a YAML file, then
 * environment variables, each overriding the one before. load() drives it: it first copies .env
 * files into the process environment, then finds and parses the YAML file, applies the variables
 * and finally calls validate(), which fills gaps and rejects what it cannot repair. The
 * environment is shared state here, since .env values reach the config only through it. An empty
 * variable counts as unset throughout.
 */
#include "lib/core/config/config.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace veltmark::config {
namespace {

/// The variable's value when it is set and not empty.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') {
        return std::nullopt;
    }
    return std::string(v);
}

/// The first of the two variables that is set and not empty.
std::optional<std::string> env(const char* first, const char* second) {
    if (auto v = env(first)) {
        return v;
    }
    return env(second);
}

// No value leaves the field as it is, so an environment variable can replace an earlier setting
// but cannot blank it.
void setText(std::string& field, const std::optional<std::string>& value) {
    if (value) {
        field = *value;
    }
}

/// A number read the forgiving way; nothing unless it is above 0 and fits.
std::optional<int> positiveInt(const std::string& value) {
    // The upper bound is checked on the wider number, before the cast could change its value. "0"
    // and "-5" give nothing, and the caller keeps what it had.
    auto n = text::leadingInt(value);
    if (!n || *n <= 0 || *n > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

// The error_code overloads do not throw, so a path that cannot be examined counts as absent and
// the search goes on with the next candidate. A directory named config.yaml is not accepted
// either.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

/// The whole file; nothing when it does not exist. Throws with the system's
/// reason for any other failure.
std::optional<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is a plain file, so the file cannot exist
        // either. Other errors, such as missing permission, must not pass for an absent file, or
        // the program would quietly run on defaults.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw std::runtime_error(std::strerror(errno));
    }
    std::string data;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; reading again loses nothing.
            if (errno == EINTR) {
                continue;
            }
            // close() may overwrite errno, so the reason for the failed read is saved first.
            int err = errno;
            ::close(fd);
            throw std::runtime_error(std::strerror(err));
        }
        if (n == 0) {
            break;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// YAML reading: a key that is absent or null keeps the built-in value; any
// other value must convert to the field's type.

YAML::Node section(const YAML::Node& root, const char* name) {
    // Indexing a const node does not add the key; an absent section comes back as an undefined
    // node, which read() accepts and skips. A section written as a list or plain text is an error,
    // so a slip in the file does not silently drop all its keys.
    YAML::Node node = root[name];
    if (node && !node.IsNull() && !node.IsMap()) {
        throw YAML::Exception(node.Mark(), std::string("section ") + name + " is not a mapping");
    }
    return node;
}

template <typename T>
void read(const YAML::Node& parent, const char* key, T& field) {
    if (!parent || parent.IsNull()) {
        return;
    }
    YAML::Node node = parent[key];
    if (!node || node.IsNull()) {
        return;
    }
    // Without this check the message would not name the key; the mark adds its position in the
    // file. Lists and mappings are refused, while a bare number such as 1234 is a scalar and is
    // accepted as text.
    if constexpr (std::is_same_v<T, std::string>) {
        if (!node.IsScalar()) {
            throw YAML::Exception(node.Mark(), std::string("key ") + key + " is not a text");
        }
    }
    // A value that does not convert, such as "abc" for a port, throws here. Fields read earlier
    // are already changed by then, but load() gives up the whole config in that case.
    field = node.as<T>();
}

// An empty document is valid and changes nothing. Keys that are not asked for below are ignored
// without a message, so a misspelled key leaves the built-in value in place.
void parseYaml(const std::string& data, Config& cfg) {
    YAML::Node root = YAML::Load(data);
    if (!root || root.IsNull()) {
        return;
    }
    if (!root.IsMap()) {
        throw YAML::Exception(root.Mark(), "the document is not a mapping");
    }

    const YAML::Node app = section(root, "app");
    read(app, "name", cfg.app.name);
    read(app, "environment", cfg.app.environment);
    read(app, "public_base_url", cfg.app.publicBaseUrl);
    read(app, "cloud_host_label", cfg.app.cloudHostLabel);
    read(app, "download_base_url", cfg.app.downloadBaseUrl);
    read(app, "trusted_proxies", cfg.app.trustedProxies);

    const YAML::Node server = section(root, "server");
    read(server, "host", cfg.server.host);
    read(server, "port", cfg.server.port);
    read(server, "io_threads", cfg.server.ioThreads);
    read(server, "client_idle_seconds", cfg.server.clientIdleSeconds);
    read(server, "answer_idle_seconds", cfg.server.answerIdleSeconds);
    read(server, "list_moment_seconds", cfg.server.listMomentSeconds);
    read(server, "header_seconds", cfg.server.headerSeconds);
    read(server, "min_rate_bytes", cfg.server.minRateBytes);
    read(server, "rate_grace_seconds", cfg.server.rateGraceSeconds);
    read(server, "max_connections", cfg.server.maxConnections);
    read(server, "connections_per_address", cfg.server.connectionsPerAddress);
    read(server, "spool_megabytes", cfg.server.spoolMegabytes);
    read(server, "spool_share_megabytes", cfg.server.spoolShareMegabytes);
    read(server, "body_spool_megabytes", cfg.server.bodySpoolMegabytes);

    const YAML::Node database = section(root, "database");
    read(database, "url", cfg.database.url);
    read(database, "host", cfg.database.host);
    read(database, "port", cfg.database.port);
    read(database, "name", cfg.database.name);
    read(database, "user", cfg.database.user);
    read(database, "password", cfg.database.password);
    read(database, "ssl_mode", cfg.database.sslMode);
    read(database, "channel_binding", cfg.database.channelBinding);
    read(database, "max_open_connections", cfg.database.maxOpenConnections);
    read(database, "min_open_connections", cfg.database.minOpenConnections);
    read(database, "max_idle_connections", cfg.database.maxIdleConnections);
    read(database, "list_connections", cfg.database.listConnections);
    read(database, "business_connections", cfg.database.businessConnections);
    read(database, "reserve_connections", cfg.database.reserveConnections);
    read(database, "connection_wait_seconds", cfg.database.connectionWaitSeconds);

    const YAML::Node auth = section(root, "auth");
    read(auth, "otp_ttl_minutes", cfg.auth.otpTtlMinutes);
    read(auth, "session_ttl_hours", cfg.auth.sessionTtlHours);
    read(auth, "otp_hash_secret", cfg.auth.otpHashSecret);
    read(auth, "web_base_url", cfg.auth.webBaseUrl);
    // An absent section is an undefined node, and yaml-cpp throws when such a node is indexed, so
    // the nested section may be looked up only in a real mapping.
    if (auth && auth.IsMap()) {
        const YAML::Node google = section(auth, "google");
        read(google, "client_id", cfg.auth.google.clientId);
        read(google, "client_secret", cfg.auth.google.clientSecret);
        read(google, "redirect_url", cfg.auth.google.redirectUrl);
        read(google, "auth_url", cfg.auth.google.authUrl);
        read(google, "token_url", cfg.auth.google.tokenUrl);
        read(google, "userinfo_url", cfg.auth.google.userInfoUrl);
    }

    const YAML::Node email = section(root, "email");
    read(email, "from_address", cfg.email.fromAddress);
    if (email && email.IsMap()) {
        const YAML::Node smtp = section(email, "smtp");
        read(smtp, "host", cfg.email.smtp.host);
        read(smtp, "port", cfg.email.smtp.port);
        read(smtp, "username", cfg.email.smtp.username);
        read(smtp, "password", cfg.email.smtp.password);
        read(smtp, "ca_file", cfg.email.smtp.caFile);
    }
}

/// Strips every double and single quote from both ends of a .env value.
std::string_view stripQuotes(std::string_view v) {
    // The two ends are handled separately and need not match: "it's" in double quotes gives it's
    // with its inner quote kept, and abc with a single stray quote at its end gives abc.
    while (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
        v.remove_prefix(1);
    }
    while (!v.empty() && (v.back() == '"' || v.back() == '\'')) {
        v.remove_suffix(1);
    }
    return v;
}

// These files are optional, so one that is missing or cannot be read is skipped without an error.
// Each usable line becomes a process-wide variable, which later env() calls and child processes
// see.
void loadDotEnvFile(const fs::path& path) {
    std::optional<std::string> data;
    try {
        data = readFile(path.string());
    } catch (const std::exception&) {
        return;
    }
    if (!data) {
        return;
    }
    for (const std::string& rawLine : text::split(*data, '\n')) {
        std::string_view line = text::trim(rawLine);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string name(text::trim(line.substr(0, eq)));
        std::string value(stripQuotes(text::trim(line.substr(eq + 1))));
        // A variable that already has text wins, whether it came from the real environment or from
        // an earlier file. One that is set but empty counts as unset and is filled, which is why
        // setenv below is told to overwrite.
        if (name.empty() || env(name.c_str())) {
            continue;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

// Unset variables add no candidate, so the list may be empty. The order is the order of
// preference: APPDATA before LOCALAPPDATA.
std::vector<fs::path> appDataCandidates(const char* file) {
    std::vector<fs::path> out;
    for (const char* var : {"APPDATA", "LOCALAPPDATA"}) {
        if (auto dir = env(var)) {
            out.push_back(fs::path(*dir) / "Veltmark" / file);
        }
    }
    return out;
}

} // namespace

// Surrounding blanks and letter case do not matter, so " Production " counts; "prod" does not.
bool isProductionEnvironment(std::string_view environment) {
    return text::iequals(text::trim(environment), "production");
}

bool AppConfig::isProduction() const {
    return isProductionEnvironment(environment);
}

std::string Config::serverAddress() const {
    if (server.host.empty() || server.host == "0.0.0.0") {
        return ":" + std::to_string(server.port);
    }
    return server.host + ":" + std::to_string(server.port);
}

std::chrono::minutes Config::otpDuration() const {
    return std::chrono::minutes(auth.otpTtlMinutes);
}

std::chrono::hours Config::sessionDuration() const {
    return std::chrono::hours(auth.sessionTtlHours);
}

// Changes the config as well as checking it: numbers that make no sense become defaults, while
// settings with no sensible default throw. It has to run after all sources are merged, because a
// value filled in here looks the same as one that was configured.
void Config::validate() {
    if (server.port <= 0) {
        server.port = 8090;
    }
    if (server.clientIdleSeconds <= 0) {
        server.clientIdleSeconds = 30;
    }
    if (server.answerIdleSeconds <= 0) {
        server.answerIdleSeconds = 180;
    }
    if (server.listMomentSeconds <= 0) {
        server.listMomentSeconds = 1200;
    }
    if (server.headerSeconds <= 0) {
        server.headerSeconds = 30;
    }
    if (server.minRateBytes <= 0) {
        server.minRateBytes = 512;
    }
    if (server.rateGraceSeconds <= 0) {
        server.rateGraceSeconds = 10;
    }
    // Unlike its neighbours, this setting keeps 0 as a value of its own; only negative numbers are
    // changed, and they become 0.
    if (server.maxConnections < 0) {
        server.maxConnections = 0;
    }
    if (server.connectionsPerAddress <= 0) {
        server.connectionsPerAddress = 1024;
    }
    if (server.spoolMegabytes <= 0) {
        server.spoolMegabytes = 8192;
    }
    if (server.spoolShareMegabytes <= 0) {
        server.spoolShareMegabytes = 512;
    }
    // One share may not exceed the whole spool. This runs after both defaults are in place: with a
    // spool of 256 and no share set, the share first becomes 512 and is then cut to 256.
    server.spoolShareMegabytes = std::min(server.spoolShareMegabytes, server.spoolMegabytes);
    if (server.bodySpoolMegabytes <= 0) {
        server.bodySpoolMegabytes = 2048;
    }
    if (database.connectionWaitSeconds <= 0) {
        database.connectionWaitSeconds = 10;
    }

    // A URL is used as it is: none of the database fallbacks apply.
    if (database.url.empty()) {
        if (database.host.empty()) {
            throw Error("database.host is required");
        }
        if (database.port <= 0) {
            database.port = 5432;
        }
        if (database.name.empty()) {
            database.name = "veltmark-db";
        }
        if (database.user.empty()) {
            database.user = "postgres";
        }
        if (database.sslMode.empty()) {
            const std::string& h = database.host;
            const bool privateOrLocal =
                text::startsWith(h, "192.168.") || text::startsWith(h, "10.") || text::startsWith(h, "127.");
            database.sslMode = (h.find('.') != std::string::npos && !privateOrLocal) ? "require" : "disable";
        }
        if (database.channelBinding.empty()) {
            database.channelBinding = "disable";
        }
        if (database.maxOpenConnections <= 0) {
            database.maxOpenConnections = 10;
        }
        if (database.minOpenConnections <= 0) {
            database.minOpenConnections = 2;
        }
        if (database.maxIdleConnections <= 0) {
            database.maxIdleConnections = 5;
        }
    }

    if (auth.otpTtlMinutes <= 0) {
        auth.otpTtlMinutes = 10;
    }
    if (auth.sessionTtlHours <= 0) {
        auth.sessionTtlHours = 168;
    }

    // An empty host means that mail is not set up, and the other mail fields are then left
    // unchecked. With a host, port and sender have no default to fall back on, so a gap stops the
    // start instead of failing at the first mail.
    if (!email.smtp.host.empty()) {
        if (email.smtp.port <= 0) {
            throw Error("email.smtp.port is required when email.smtp.host is set");
        }
        if (email.fromAddress.empty()) {
            throw Error("email.from_address is required when email.smtp.host is set");
        }
    }
}

Config load(const std::string& path) {
    // Must come first: a .env file may set VELTMARK_CONFIG, which defaultPath() reads, as well as
    // the variables applied further down.
    loadDotEnvFiles();
    const std::string file = path.empty() ? defaultPath() : path;

    Config cfg;
    std::optional<std::string> data;
    try {
        data = readFile(file);
    } catch (const std::exception& e) {
        throw Error("read config " + text::quote(file) + ": " + e.what());
    }
    // No file is not an error, even for a path given by the caller; the built-in values and the
    // environment then have to supply everything. A file that exists but cannot be read or parsed
    // does stop loading, with its path in the message.
    if (data) {
        try {
            parseYaml(*data, cfg);
        } catch (const std::exception& e) {
            throw Error("parse config " + text::quote(file) + ": " + e.what());
        }
    }

    // The environment goes over the YAML values, and validation sees the merged result, so a
    // required setting may come from either.
    applyEnvOverrides(cfg);
    try {
        cfg.validate();
    } catch (const std::exception&) {
        rethrowWrapped("validate config");
    }
    return cfg;
}

// VELTMARK_CONFIG is taken as it is, without checking that the file exists. Otherwise the first
// existing file wins: working directory, then the program's folder, then the app data folders. If
// none exists, the plain name is returned, which load() treats as an absent file.
std::string defaultPath() {
    if (auto p = env("VELTMARK_CONFIG")) {
        return *p;
    }
    std::vector<fs::path> candidates{fs::path("config.yaml")};
    if (std::string exe = executableDir(); !exe.empty()) {
        candidates.push_back(fs::path(exe) / "config.yaml");
    }
    for (auto& p : appDataCandidates("config.yaml")) {
        candidates.push_back(std::move(p));
    }
    for (const fs::path& p : candidates) {
        if (fileExists(p)) {
            return p.string();
        }
    }
    return "config.yaml";
}

// Unlike the search for config.yaml, this reads every candidate rather than stopping at the first.
// Variables already set are kept, so a file in the working directory beats one beside the program,
// which can still add names the first one lacks. setenv is not thread-safe against getenv, so call
// this before other threads use the environment.
void loadDotEnvFiles() {
    std::vector<fs::path> candidates{fs::path(".env")};
    if (std::string exe = executableDir(); !exe.empty()) {
        candidates.push_back(fs::path(exe) / ".env");
    }
    for (auto& p : appDataCandidates(".env")) {
        candidates.push_back(std::move(p));
    }
    for (const fs::path& p : candidates) {
        loadDotEnvFile(p);
    }
}

// Where two names are given, the first that is not empty wins, so APP_ENV hides ENVIRONMENT and
// DATABASE_HOST hides PGHOST.
void applyEnvOverrides(Config& cfg) {
    setText(cfg.app.environment, env("APP_ENV", "ENVIRONMENT"));
    setText(cfg.app.publicBaseUrl, env("VELTMARK_PUBLIC_BASE_URL"));
    setText(cfg.app.cloudHostLabel, env("VELTMARK_CLOUD_HOST_LABEL"));
    setText(cfg.app.downloadBaseUrl, env("VELTMARK_DOWNLOAD_BASE_URL"));
    if (auto proxies = env("VELTMARK_TRUSTED_PROXIES")) {
        cfg.app.trustedProxies.clear();
        for (const std::string& p : text::split(*proxies, ',')) {
            if (auto t = text::trimmed(p); !t.empty()) {
                cfg.app.trustedProxies.push_back(std::move(t));
            }
        }
    }

    setText(cfg.server.host, env("HOST", "SERVER_HOST"));
    if (auto port = env("PORT")) {
        // An unusable number is passed over without an error, and the port from the file or the
        // built-in value stays.
        if (auto n = positiveInt(*port)) {
            cfg.server.port = *n;
        }
    }

    setText(cfg.database.url, env("DATABASE_URL", "PGURL"));
    setText(cfg.database.host, env("DATABASE_HOST", "PGHOST"));
    // A set but unusable DATABASE_PORT still hides PGPORT.
    if (auto port = env("DATABASE_PORT", "PGPORT")) {
        if (auto n = positiveInt(*port)) {
            cfg.database.port = *n;
        }
    }
    setText(cfg.database.name, env("DATABASE_NAME", "PGDATABASE"));
    setText(cfg.database.user, env("DATABASE_USER", "PGUSER"));
    setText(cfg.database.password, env("DATABASE_PASSWORD", "PGPASSWORD"));
    setText(cfg.database.sslMode, env("DATABASE_SSL_MODE", "PGSSLMODE"));
    setText(cfg.database.channelBinding, env("DATABASE_CHANNEL_BINDING"));

    setText(cfg.auth.otpHashSecret, env("AUTH_OTP_HASH_SECRET"));
    setText(cfg.auth.webBaseUrl, env("AUTH_WEB_BASE_URL"));
    setText(cfg.auth.google.clientId, env("GOOGLE_CLIENT_ID"));
    setText(cfg.auth.google.clientSecret, env("GOOGLE_CLIENT_SECRET"));
    setText(cfg.auth.google.redirectUrl, env("GOOGLE_REDIRECT_URL"));
    setText(cfg.auth.google.authUrl, env("GOOGLE_AUTH_URL"));
    setText(cfg.auth.google.tokenUrl, env("GOOGLE_TOKEN_URL"));
    setText(cfg.auth.google.userInfoUrl, env("GOOGLE_USERINFO_URL"));
}

// Takes the first variable that is set and builds the usual ~/.local/share path from HOME as the
// last resort. With none of them set the result is empty, which callers have to check before
// joining a file name to it.
std::string localAppDataDir() {
    if (auto dir = env("LOCALAPPDATA")) {
        return *dir;
    }
    if (auto dir = env("XDG_DATA_HOME")) {
        return *dir;
    }
    if (auto home = env("HOME")) {
        return (fs::path(*home) / ".local" / "share").string();
    }
    return {};
}

std::string executableDir() {
    std::error_code ec;
    // On Linux this link names the running program wherever it was started from, so the result
    // does not depend on the working directory. If it cannot be read, the empty result makes the
    // searches above leave out this folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return {};
    }
    return exe.parent_path().string();
}

} // namespace veltmark::config
