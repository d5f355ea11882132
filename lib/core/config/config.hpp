#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::config {

struct AppConfig {
    std::string name = "Veltmark";
    std::string environment = "production";
    /// Deployment settings of the root routes (no built-in value): the hosted
    /// back end's public base address, its host label, the download site.
    std::string publicBaseUrl;
    std::string cloudHostLabel;
    std::string downloadBaseUrl;
    /// Peers whose forwarded client addresses are believed (IPs or CIDR).
    std::vector<std::string> trustedProxies{"127.0.0.0/8", "::1/128"};

    /// The environment is "production", trimmed, in any letter case.
    bool isProduction() const;
};

/// The one test of the environment name for every production switch: trimmed
/// and compared with "production" without regard to case.
bool isProductionEnvironment(std::string_view environment);

struct ServerConfig {
    std::string host = "0.0.0.0";
    int port = 8090;
    /// Threads that read requests and write answers (`server.io_threads`);
    /// 0 or less: chosen from the cores the server may run on.
    int ioThreads = 0;
    /// How long a client may send nothing of a request's body before its
    /// connection is cut (`server.client_idle_seconds`); 0 or less: 30.
    int clientIdleSeconds = 30;
    /// How long a client's system may acknowledge nothing of an answer
    /// before its connection is cut (`server.answer_idle_seconds`); 0 or
    /// less: 180.
    int answerIdleSeconds = 180;
    /// How long a list that waits for its reader may keep the moment whose
    /// rows it answers (`server.list_moment_seconds`); each keeps it at least
    /// half of this. 0 or less: 1200.
    int listMomentSeconds = 1200;
    /// How long a connection's next request header may take to come whole,
    /// from the connection's start or the end of its last answer, before the
    /// connection is closed (`server.header_seconds`); 0 or less: 30.
    int headerSeconds = 30;
    /// The least rate, in bytes a second, at which a request's header and
    /// body must arrive and an answer be taken, measured over each window of
    /// `rateGraceSeconds` once the first has passed (`server.min_rate_bytes`);
    /// 0 or less: 512.
    int minRateBytes = 512;
    /// The grace before the least rate applies and its window
    /// (`server.rate_grace_seconds`); 0 or less: 10. A transfer that makes no
    /// progress for a quarter of it has stalled and may give way to a new
    /// connection past the bounds on connections.
    int rateGraceSeconds = 10;
    /// The most connections held at once (`server.max_connections`); 0 or
    /// less: three quarters of the process's limit of open files.
    int maxConnections = 0;
    /// The most connections one peer address may hold at once
    /// (`server.connections_per_address`); 0 or less: 1024.
    int connectionsPerAddress = 1024;
    /// The most that answers waiting for their clients may hold in temporary
    /// files, counted in bytes spooled and reserved
    /// (`server.spool_megabytes`); 0 or less: 8192.
    int spoolMegabytes = 8192;
    /// The most of it one business may hold (`server.spool_share_megabytes`);
    /// 0 or less: 512, and never more than the whole.
    int spoolShareMegabytes = 512;
    /// The most that request bodies beyond their first 64 KB may hold in
    /// temporary files, all together (`server.body_spool_megabytes`); 0 or
    /// less: 2048.
    int bodySpoolMegabytes = 2048;
    /// The listening socket is bound to 127.0.0.1 alone (desktop mode). Set
    /// by the start-up from its listening mode, never from a file or the
    /// environment: only such a server hands sign-in codes to its caller.
    bool loopbackOnly = false;
};

struct DatabaseConfig {
    std::string url;
    std::string host;
    int port = 5432;
    std::string name = "veltmark-db";
    std::string user = "veltmark-admin";
    std::string password;
    std::string sslMode = "require";
    std::string channelBinding = "disable";
    std::int32_t maxOpenConnections = 10;
    std::int32_t minOpenConnections = 2;
    std::int32_t maxIdleConnections = 5;
    /// Connections that long lists of all businesses together may hold
    /// (`list_connections`); 0 or less: half the pool, at least 1.
    std::int32_t listConnections = 0;
    /// Connections that the requests of one business (whatever key,
    /// session or id they send) are sure of while others wait, and that
    /// those naming none may hold at once, lists apart
    /// (`business_connections`); 0 or less: a quarter of the pool, at
    /// least 1.
    std::int32_t businessConnections = 0;
    /// Connections that a business past its share leaves free for others
    /// who come, and that long work (an import, a write of hundreds of
    /// lines) never takes, a share of them at most within its own share
    /// (`reserve_connections`); 0 or less: the business share; at most the
    /// pool less one.
    std::int32_t reserveConnections = 0;
    /// Seconds a request waits for a free connection, and a list for its
    /// turn, before it is told the server is busy
    /// (`connection_wait_seconds`); 0 or less: 10.
    int connectionWaitSeconds = 10;
};

struct GoogleOAuthConfig {
    std::string clientId;
    std::string clientSecret;
    std::string redirectUrl;
    /// Google's endpoints; settings so tests can stand in for them.
    std::string authUrl = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string tokenUrl = "https://oauth2.googleapis.com/token";
    std::string userInfoUrl = "https://www.googleapis.com/oauth2/v3/userinfo";
};

struct AuthConfig {
    int otpTtlMinutes = 10;
    int sessionTtlHours = 87600;
    std::string otpHashSecret;
    std::string webBaseUrl;
    GoogleOAuthConfig google;
};

struct SMTPConfig {
    std::string host;
    int port = 587;
    std::string username = "resend";
    std::string password;
    /// PEM file of the certificate authorities trusted for the SMTP server's
    /// STARTTLS certificate; empty uses the system's store.
    std::string caFile;
};

struct EmailConfig {
    std::string fromAddress;
    SMTPConfig smtp;
};

struct Config {
    AppConfig app;
    ServerConfig server;
    DatabaseConfig database;
    AuthConfig auth;
    EmailConfig email;

    /// "host:port", or ":port" when the host is empty or "0.0.0.0".
    std::string serverAddress() const;
    std::chrono::minutes otpDuration() const;
    std::chrono::hours sessionDuration() const;
    /// Fills fallbacks and checks required values; throws `Error`.
    void validate();
};

/// The whole configuration: built-in, then the YAML file (`path`, or
/// `defaultPath()` when empty), then the environment (filled first from the
/// .env files), then `validate()`. Throws `Error` "read config %q: %w",
/// "parse config %q: %w" or "validate config: %w".
Config load(const std::string& path);

std::string defaultPath();
void loadDotEnvFiles();
void applyEnvOverrides(Config& cfg);

/// The local application-data folder: LOCALAPPDATA when set, else
/// XDG_DATA_HOME, else ~/.local/share. Empty when none can be found.
std::string localAppDataDir();
/// The folder of the running executable; empty when unknown.
std::string executableDir();

} // namespace veltmark::config
