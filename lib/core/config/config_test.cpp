// The configuration's layers (built-in, YAML, environment, .env files and the
// fallbacks of validate) combine in the documented order, and every failure
// names its step.

#include "lib/core/config/config.hpp"

#include "lib/core/support/errors.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace veltmark::config;

namespace {

// Every variable the loader reads, plus the ones the .env tests write.
const char* const kVariables[] = {
    "APP_ENV", "ENVIRONMENT", "HOST", "SERVER_HOST", "PORT", "DATABASE_URL", "PGURL", "DATABASE_HOST", "PGHOST",
    "DATABASE_PORT", "PGPORT", "DATABASE_NAME", "PGDATABASE", "DATABASE_USER", "PGUSER", "DATABASE_PASSWORD",
    "PGPASSWORD", "DATABASE_SSL_MODE", "PGSSLMODE", "DATABASE_CHANNEL_BINDING", "AUTH_OTP_HASH_SECRET",
    "AUTH_WEB_BASE_URL", "GOOGLE_CLIENT_ID", "GOOGLE_CLIENT_SECRET", "GOOGLE_REDIRECT_URL", "GOOGLE_AUTH_URL",
    "GOOGLE_TOKEN_URL", "GOOGLE_USERINFO_URL", "VELTMARK_CONFIG", "VELTMARK_PUBLIC_BASE_URL",
    "VELTMARK_CLOUD_HOST_LABEL", "VELTMARK_DOWNLOAD_BASE_URL", "VELTMARK_TRUSTED_PROXIES", "APPDATA", "LOCALAPPDATA",
    "XDG_DATA_HOME", "HOME", "VT_QUOTED", "VT_EMPTY", "VT_SPACED", "VT_FIRST", "VT_PRESET", "VT_PRESET_EMPTY",
    "VT_APPDATA_ONLY", "VT_HASH", "VT_EQUALS"};

/// Runs each test in a fresh working directory with none of the loader's
/// variables set, and puts everything back afterwards.
class ConfigTest : public ::testing::Test {
protected:
    // The order here matters: the environment is saved and cleared first, then the old working
    // directory is noted, then the new one is made and entered. A fatal assertion leaves this
    // method early, yet TearDown still runs, so what TearDown reads has to be stored before that
    // point.
    void SetUp() override {
        for (const char* name : kVariables) {
            // Only variables that exist are saved, so a name missing from `m_saved` means it was
            // unset before the test. A variable set to the empty text is saved as such and comes
            // back empty, not unset. The value is copied before `unsetenv`, which may invalidate
            // the pointer from `getenv`.
            if (const char* v = std::getenv(name)) {
                m_saved[name] = v;
            }
            ::unsetenv(name);
        }
        m_oldCwd = fs::current_path();
        // `mkdtemp` writes the final name over the six X's in place, so this has to be a writable
        // array and not a pointer to a literal.
        char templ[] = "/tmp/veltmark-config.XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        // The loader looks for `config.yaml` and `.env` relative to the working directory, so an
        // empty one keeps files of the checkout or build folder out of the results.
        fs::current_path(m_dir);
    }

    void TearDown() override {
        // Leave the folder before deleting it. Otherwise the process would stand in a directory
        // that no longer exists, and `current_path()` in the next SetUp would fail.
        fs::current_path(m_oldCwd);
        fs::remove_all(m_dir);
        // Everything is unset before the saved values return, because a test or a .env file it
        // loads may have set variables that are not in `m_saved`. This reaches only the names in
        // `kVariables`, so a variable newly used by a test must be added there or it leaks into
        // later tests.
        for (const char* name : kVariables) {
            ::unsetenv(name);
        }
        for (const auto& [name, value] : m_saved) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // Creates or replaces a file below the test's folder, making missing parent folders, and
    // returns its absolute path for comparison with what the loader reports. Folders that already
    // exist are no error.
    std::string write(const fs::path& relative, const std::string& text) {
        const fs::path path = m_dir / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path) << text;
        return path.string();
    }

    fs::path m_dir;

private:
    fs::path m_oldCwd;
    // Values found by SetUp, by variable name; TearDown writes them back.
    std::map<std::string, std::string> m_saved;
};

// Overwrites existing values. An empty value sets the variable to the empty text and does not
// unset it, a difference the cases for `PGURL` and `ENVIRONMENT` rely on.
void setEnv(const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

// Needs no fixture, since the function works on its argument alone.
TEST(ProductionSwitch, OneTrimmedCaseInsensitiveTest) {
    for (const char* name : {"production", "Production", " production ", "\tPRODUCTION\n"}) {
        EXPECT_TRUE(isProductionEnvironment(name)) << name;
    }
    // The whole trimmed name must match: neither a longer name that begins with the word nor a
    // shortened form counts, and an empty name is not production.
    for (const char* name : {"", "development", "production-eu", "prod"}) {
        EXPECT_FALSE(isProductionEnvironment(name)) << name;
    }
}

// The host is set because validation rejects a configuration with neither host nor URL. Everything
// else has to come from the initializers in the header, so changing a default there means changing
// it here too.
TEST_F(ConfigTest, BuiltInValuesWithOnlyTheDatabaseHost) {
    ::setenv("DATABASE_HOST", "db.example.com", 1);
    const Config cfg = load("");
    EXPECT_EQ(cfg.app.name, "Veltmark");
    EXPECT_EQ(cfg.app.environment, "production");
    EXPECT_TRUE(cfg.app.isProduction());
    EXPECT_EQ(cfg.app.trustedProxies, (std::vector<std::string>{"127.0.0.0/8", "::1/128"}));
    EXPECT_EQ(cfg.server.port, 8090);
    EXPECT_EQ(cfg.serverAddress(), ":8090");
    EXPECT_EQ(cfg.server.clientIdleSeconds, 30);
    EXPECT_EQ(cfg.database.host, "db.example.com");
    EXPECT_EQ(cfg.database.port, 5432);
    EXPECT_EQ(cfg.database.name, "veltmark-db");
    EXPECT_EQ(cfg.database.user, "veltmark-admin");
    EXPECT_EQ(cfg.database.sslMode, "require");
    EXPECT_EQ(cfg.database.channelBinding, "disable");
    EXPECT_EQ(cfg.database.maxOpenConnections, 10);
    EXPECT_EQ(cfg.database.minOpenConnections, 2);
    EXPECT_EQ(cfg.database.maxIdleConnections, 5);
    EXPECT_EQ(cfg.database.connectionWaitSeconds, 10);
    EXPECT_EQ(cfg.otpDuration(), std::chrono::minutes(10));
    // This is the built-in lifetime. A configured 0 gives a different one, 168 hours, as the table
    // of layers below checks.
    EXPECT_EQ(cfg.sessionDuration(), std::chrono::hours(87600));
    EXPECT_EQ(cfg.email.smtp.port, 587);
    EXPECT_EQ(cfg.email.smtp.username, "resend");
    EXPECT_EQ(cfg.auth.google.tokenUrl, "https://oauth2.googleapis.com/token");
}

// One row of the table in `LayersAndFallbacks`: the inputs of a load and the check on its result.
// An empty `yaml` means that no file is written at all.
struct LayerCase {
    const char* name;
    const char* yaml; // written to config.yaml in the working directory
    // Set after the loader's variables have been cleared, so a row sees none of the values of the
    // row before it.
    std::map<std::string, std::string> env;
    std::function<void(const Config&)> check;
};

// Each row goes through the full `load("")`, so it tests how the layers combine and not one step
// alone. The rows on `user` show a distinction to keep: an explicit empty text replaces the
// built-in value and then gets the fallback "postgres", while a key without a value leaves the
// built-in "veltmark-admin".
TEST_F(ConfigTest, LayersAndFallbacks) {
    const LayerCase cases[] = {
        {"explicit empty user falls back to postgres", "database:\n  host: db.example.com\n  user: \"\"\n", {},
         [](const Config& c) { EXPECT_EQ(c.database.user, "postgres"); }},
        {"null user keeps the built-in", "database:\n  host: db.example.com\n  user:\n", {},
         [](const Config& c) { EXPECT_EQ(c.database.user, "veltmark-admin"); }},
        {"ssl fallback for a DNS name", "database:\n  host: db.example.com\n  ssl_mode: ''\n", {},
         [](const Config& c) { EXPECT_EQ(c.database.sslMode, "require"); }},
        {"ssl fallback for 192.168.", "database:\n  host: 192.168.1.20\n  ssl_mode: ''\n", {},
         [](const Config& c) { EXPECT_EQ(c.database.sslMode, "disable"); }},
        {"ssl fallback for 10.", "database:\n  host: 10.1.2.3\n  ssl_mode: ''\n", {},
         [](const Config& c) { EXPECT_EQ(c.database.sslMode, "disable"); }},
        {"ssl fallback for 127.", "database:\n  host: 127.0.0.1\n  ssl_mode: ''\n", {},
         [](const Config& c) { EXPECT_EQ(c.database.sslMode, "disable"); }},
        {"ssl fallback for localhost", "database:\n  host: localhost\n  ssl_mode: ''\n", {},
         [](const Config& c) { EXPECT_EQ(c.database.sslMode, "disable"); }},
        {"a URL skips every database fallback and the host check",
         "database:\n  ssl_mode: ''\n  port: 0\n  name: ''\n  max_open_connections: 0\n  min_open_connections: 0\n",
         {{"DATABASE_URL", "postgres://u@h/d"}},
         [](const Config& c) {
             // With a URL present the separate database fields stay exactly as the YAML gave them,
             // zeros and empty texts included, and the missing host raises no error.
             EXPECT_EQ(c.database.url, "postgres://u@h/d");
             EXPECT_EQ(c.database.sslMode, "");
             EXPECT_EQ(c.database.port, 0);
             EXPECT_EQ(c.database.name, "");
             EXPECT_EQ(c.database.maxOpenConnections, 0);
             EXPECT_EQ(c.database.minOpenConnections, 0);
         }},
        {"PGURL when DATABASE_URL is empty", "", {{"DATABASE_URL", ""}, {"PGURL", "postgres://pg@h/d"}},
         [](const Config& c) { EXPECT_EQ(c.database.url, "postgres://pg@h/d"); }},
        {"unusable DATABASE_PORT hides PGPORT", "database:\n  host: h\n  port: 5433\n",
         {{"DATABASE_PORT", "abc"}, {"PGPORT", "6543"}},
         [](const Config& c) { EXPECT_EQ(c.database.port, 5433); }},
        {"PGPORT when DATABASE_PORT is unset", "database:\n  host: h\n", {{"PGPORT", "6543"}},
         [](const Config& c) { EXPECT_EQ(c.database.port, 6543); }},
        {"numbers read up to the first non-digit", "database:\n  host: h\n",
         {{"DATABASE_PORT", " 7000xyz"}, {"PORT", "8091abc"}},
         [](const Config& c) {
             // The leading blank is skipped and reading stops at the first letter: " 7000xyz"
             // gives 7000 and "8091abc" gives 8091.
             EXPECT_EQ(c.database.port, 7000);
             EXPECT_EQ(c.server.port, 8091);
         }},
        {"PORT 0 is ignored", "server:\n  port: 9000\ndatabase:\n  host: h\n", {{"PORT", "0"}},
         [](const Config& c) { EXPECT_EQ(c.server.port, 9000); }},
        {"negative PORT is ignored", "server:\n  port: 9000\ndatabase:\n  host: h\n", {{"PORT", "-8080"}},
         [](const Config& c) { EXPECT_EQ(c.server.port, 9000); }},
        {"server port 0 in YAML falls back to 8090", "server:\n  port: 0\n  host: 127.0.0.1\ndatabase:\n  host: h\n", {},
         [](const Config& c) {
             EXPECT_EQ(c.server.port, 8090);
             EXPECT_EQ(c.serverAddress(), "127.0.0.1:8090");
         }},
        {"waits from YAML",
         "server:\n  client_idle_seconds: 600\n  answer_idle_seconds: 700\ndatabase:\n  host: h\n"
         "  connection_wait_seconds: 900\n",
         {},
         [](const Config& c) {
             // All three lie above the built-in waits, so the defaults do not act as upper limits.
             EXPECT_EQ(c.server.clientIdleSeconds, 600);
             EXPECT_EQ(c.server.answerIdleSeconds, 700);
             EXPECT_EQ(c.database.connectionWaitSeconds, 900);
         }},
        {"waits of 0 or less keep the built-in ones",
         "server:\n  client_idle_seconds: 0\n  answer_idle_seconds: -5\ndatabase:\n  host: h\n"
         "  connection_wait_seconds: -1\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.server.clientIdleSeconds, 30);
             EXPECT_EQ(c.server.answerIdleSeconds, 180);
             EXPECT_EQ(c.database.connectionWaitSeconds, 10);
         }},
        {"connection and spool bounds from YAML",
         "server:\n  header_seconds: 12\n  max_connections: 500\n  connections_per_address: 40\n"
         "  spool_megabytes: 100\n  spool_share_megabytes: 200\n  min_rate_bytes: 100\n"
         "  rate_grace_seconds: 4\n  body_spool_megabytes: 64\ndatabase:\n  host: h\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.server.minRateBytes, 100);
             EXPECT_EQ(c.server.rateGraceSeconds, 4);
             EXPECT_EQ(c.server.bodySpoolMegabytes, 64);
             EXPECT_EQ(c.server.headerSeconds, 12);
             EXPECT_EQ(c.server.maxConnections, 500);
             EXPECT_EQ(c.server.connectionsPerAddress, 40);
             EXPECT_EQ(c.server.spoolMegabytes, 100);
             // The file asks for 200 of a whole of 100, so the share is cut to 100.
             EXPECT_EQ(c.server.spoolShareMegabytes, 100) << "a share is never more than the whole";
         }},
        {"connection and spool bounds of 0 or less keep the built-in ones",
         "server:\n  header_seconds: 0\n  max_connections: -1\n  connections_per_address: 0\n"
         "  spool_megabytes: -2\n  spool_share_megabytes: 0\n  min_rate_bytes: 0\n"
         "  rate_grace_seconds: -1\n  body_spool_megabytes: 0\ndatabase:\n  host: h\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.server.minRateBytes, 512);
             EXPECT_EQ(c.server.rateGraceSeconds, 10);
             EXPECT_EQ(c.server.bodySpoolMegabytes, 2048);
             EXPECT_EQ(c.server.headerSeconds, 30);
             // The given -1 becomes 0, the value that stands for a limit derived from the
             // process's open files, so no fixed number appears here.
             EXPECT_EQ(c.server.maxConnections, 0);
             EXPECT_EQ(c.server.connectionsPerAddress, 1024);
             EXPECT_EQ(c.server.spoolMegabytes, 8192);
             // The share of 0 first becomes 512, and the whole of -2 becomes 8192, so the cap on
             // the share does not take effect.
             EXPECT_EQ(c.server.spoolShareMegabytes, 512);
         }},
        {"session ttl 0 gives 168 hours, otp 0 gives 10 minutes",
         "database:\n  host: h\nauth:\n  session_ttl_hours: 0\n  otp_ttl_minutes: -3\n", {},
         [](const Config& c) {
             // The fallback for 0 is 168 hours and not the built-in 87600, unlike the one-time
             // code's lifetime, where -3 leads back to the built-in 10 minutes.
             EXPECT_EQ(c.sessionDuration(), std::chrono::hours(168));
             EXPECT_EQ(c.otpDuration(), std::chrono::minutes(10));
         }},
        {"environment beats YAML; the first of a pair wins",
         "app:\n  environment: development\ndatabase:\n  host: yaml-host\n  name: yamldb\n",
         {{"APP_ENV", ""}, {"ENVIRONMENT", "Staging"}, {"DATABASE_NAME", "envdb"}, {"PGDATABASE", "pgdb"},
          {"PGHOST", "pg-host"}},
         [](const Config& c) {
             // An empty `APP_ENV` gives way to `ENVIRONMENT`, whose letter case is kept. Compare
             // the row where `DATABASE_PORT` is "abc": a value that is present but unusable still
             // hides the second name, and the YAML value stays.
             EXPECT_EQ(c.app.environment, "Staging");
             EXPECT_FALSE(c.app.isProduction());
             EXPECT_EQ(c.database.name, "envdb");
             // The second name of a pair also beats the YAML file when the first is unset.
             EXPECT_EQ(c.database.host, "pg-host");
         }},
        {"texts from the environment are not trimmed", "", {{"DATABASE_HOST", " h "}, {"DATABASE_PASSWORD", " p "}},
         [](const Config& c) {
             // The blanks around the host and the password survive, since they could belong to the
             // value. The list of proxies is the exception: its entries are trimmed.
             EXPECT_EQ(c.database.host, " h ");
             EXPECT_EQ(c.database.password, " p ");
         }},
        {"deployment settings from YAML",
         "app:\n  public_base_url: https://api.example.com\n  cloud_host_label: api.example.com\n"
         "  download_base_url: https://dl.example.com\n  trusted_proxies: [10.0.0.0/8]\n"
         "database:\n  host: h\nauth:\n  google:\n    client_id: cid\n    token_url: http://127.0.0.1:1/token\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.app.publicBaseUrl, "https://api.example.com");
             EXPECT_EQ(c.app.cloudHostLabel, "api.example.com");
             EXPECT_EQ(c.app.downloadBaseUrl, "https://dl.example.com");
             // A list in the file replaces the two built-in entries; it is not added to them.
             EXPECT_EQ(c.app.trustedProxies, std::vector<std::string>{"10.0.0.0/8"});
             EXPECT_EQ(c.auth.google.clientId, "cid");
             EXPECT_EQ(c.auth.google.tokenUrl, "http://127.0.0.1:1/token");
             // Sections merge key by key: the file names only two of the Google settings, and this
             // one keeps its built-in value.
             EXPECT_EQ(c.auth.google.authUrl, "https://accounts.google.com/o/oauth2/v2/auth");
         }},
        {"deployment settings from the environment", "app:\n  trusted_proxies: [10.0.0.0/8]\ndatabase:\n  host: h\n",
         {{"VELTMARK_PUBLIC_BASE_URL", "https://p"}, {"VELTMARK_CLOUD_HOST_LABEL", "label"},
          {"VELTMARK_DOWNLOAD_BASE_URL", "https://d"}, {"VELTMARK_TRUSTED_PROXIES", " 1.2.3.4 ,, ::1/128 "},
          {"GOOGLE_AUTH_URL", "http://a"}, {"GOOGLE_TOKEN_URL", "http://t"}, {"GOOGLE_USERINFO_URL", "http://u"},
          {"GOOGLE_CLIENT_SECRET", "s"}, {"AUTH_OTP_HASH_SECRET", "otp"}, {"AUTH_WEB_BASE_URL", "https://w"}},
         [](const Config& c) {
             EXPECT_EQ(c.app.publicBaseUrl, "https://p");
             EXPECT_EQ(c.app.cloudHostLabel, "label");
             EXPECT_EQ(c.app.downloadBaseUrl, "https://d");
             EXPECT_EQ(c.app.trustedProxies, (std::vector<std::string>{"1.2.3.4", "::1/128"}));
             EXPECT_EQ(c.auth.google.authUrl, "http://a");
             EXPECT_EQ(c.auth.google.tokenUrl, "http://t");
             EXPECT_EQ(c.auth.google.userInfoUrl, "http://u");
             EXPECT_EQ(c.auth.google.clientSecret, "s");
             EXPECT_EQ(c.auth.otpHashSecret, "otp");
             EXPECT_EQ(c.auth.webBaseUrl, "https://w");
         }},
        {"unknown keys and empty sections are ignored", "app:\nextra:\n  x: 1\ndatabase:\n  host: h\n  unknown: 3\n",
         {}, [](const Config& c) { EXPECT_EQ(c.app.name, "Veltmark"); }},
    };
    // All rows share one fixture, and so one folder and one environment, which is why each pass
    // undoes the previous row before it sets up its own.
    for (const LayerCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        for (const char* name : kVariables) {
            if (std::string_view(name) != "HOME") {
                ::unsetenv(name);
            }
        }
        // Removing a file that does not exist is no error, so this also works on the first pass
        // and after rows without a file.
        fs::remove(m_dir / "config.yaml");
        if (*tc.yaml != '\0') {
            write("config.yaml", tc.yaml);
        }
        setEnv(tc.env);
        // An exception from one row is reported under that row's name and the loop goes on, so a
        // single broken row does not hide the others.
        try {
            tc.check(load(""));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "load failed: " << e.what();
        }
    }
}

// Checks the prefix that tells an operator which step failed: "read config", "parse config" or
// "validate config". Messages of the loader's own checks are compared whole, while those with
// detail after the prefix are compared by their start.
TEST_F(ConfigTest, FailuresNameTheirStep) {
    struct Case {
        const char* name;
        const char* yaml;
        std::string expected; // the whole message, or its start when it ends in "*"
    };
    const std::string path = "config.yaml"; // as the default search names it
    // The port has to be an explicit 0 in the SMTP row, because leaving it out would keep the
    // built-in 587 and pass the check. Most rows give a database host so that the missing host is
    // not the error reported instead.
    const Case cases[] = {
        {"no host and no URL", "", "validate config: database.host is required"},
        {"smtp host without a port", "database: {host: h}\nemail:\n  from_address: a@b.c\n  smtp: {host: smtp.x, port: 0}\n",
         "validate config: email.smtp.port is required when email.smtp.host is set"},
        {"smtp host without a sender", "database: {host: h}\nemail:\n  smtp: {host: smtp.x}\n",
         "validate config: email.from_address is required when email.smtp.host is set"},
        {"malformed YAML", "database: [unclosed\n", "parse config \"" + path + "\": *"},
        {"a text where a number belongs", "database: {host: h}\nserver:\n  port: eighty\n",
         "parse config \"" + path + "\": *"},
        {"a list where a text belongs", "database:\n  host: [a, b]\n", "parse config \"" + path + "\": *"},
        {"a section that is not a mapping", "database: 5\n", "parse config \"" + path + "\": *"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The file is written even when the text is empty, which replaces the previous row's
        // content. An empty file therefore parses, and the load fails only at validation.
        write("config.yaml", tc.yaml);
        try {
            load("");
            // Reached only when `load` returns normally. It records the failure without throwing,
            // so the loop continues.
            ADD_FAILURE() << "no error";
        } catch (const veltmark::Error& e) {
            const std::string what = e.what();
            if (tc.expected.ends_with("*")) {
                EXPECT_TRUE(what.starts_with(tc.expected.substr(0, tc.expected.size() - 1))) << what;
                // `expected` still counts its "*", so at least two characters of detail must
                // follow the prefix. For "config.yaml" the prefix has 28 characters and `expected`
                // 29, so the message needs 30 or more.
                EXPECT_GT(what.size(), tc.expected.size());
            } else {
                EXPECT_EQ(what, tc.expected);
            }
        }
    }

    // A file that exists but can't be read as one.
    fs::create_directories(m_dir / "adir");
    ::setenv("DATABASE_HOST", "h", 1);
    // A directory exists but cannot be read as a file. The host is set so that validation has
    // nothing to complain about, and the explicit path bypasses the broken `config.yaml` that the
    // last row left in the working directory.
    const std::string dir = (m_dir / "adir").string();
    try {
        load(dir);
        ADD_FAILURE() << "no error";
    } catch (const veltmark::Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("read config \"" + dir + "\": ")) << e.what();
    }
}

// A path that leads to no file is not an error, whether it comes from `VELTMARK_CONFIG` or from
// the caller. That differs from a path that exists but can't be read, which fails in the test
// above.
TEST_F(ConfigTest, MissingFilesMeanDefaults) {
    ::setenv("DATABASE_HOST", "h", 1);
    ::setenv("VELTMARK_CONFIG", (m_dir / "nowhere" / "config.yaml").c_str(), 1);
    // The variable's path is returned as it stands, even though neither the file nor its folder
    // exists.
    EXPECT_EQ(defaultPath(), (m_dir / "nowhere" / "config.yaml").string());
    EXPECT_EQ(load("").database.name, "veltmark-db");
    EXPECT_EQ(load((m_dir / "missing.yaml").string()).database.user, "veltmark-admin");
}

// Builds the search up step by step: each new place is added while the earlier ones remain, so
// every change of the answer proves which place takes precedence.
TEST_F(ConfigTest, DefaultPathSearchOrder) {
    // With no file found anywhere the relative name is still returned and never an empty path.
    EXPECT_EQ(defaultPath(), "config.yaml");

    // The content is irrelevant here, because an empty file is enough for the search to choose it.
    const std::string local = write("local/Veltmark/config.yaml", "");
    ::setenv("LOCALAPPDATA", (m_dir / "local").c_str(), 1);
    EXPECT_EQ(defaultPath(), local);

    const std::string roaming = write("roaming/Veltmark/config.yaml", "");
    ::setenv("APPDATA", (m_dir / "roaming").c_str(), 1);
    // Both folders now hold a file, so this shows that `APPDATA` comes before `LOCALAPPDATA`.
    EXPECT_EQ(defaultPath(), roaming);

    // XDG_DATA_HOME is not one of the places searched.
    ::unsetenv("APPDATA");
    ::unsetenv("LOCALAPPDATA");
    ::setenv("XDG_DATA_HOME", (m_dir / "local").c_str(), 1);
    // The file under `local/Veltmark` still exists; only the variable that points there has
    // changed, so finding it would mean that `XDG_DATA_HOME` had been searched.
    EXPECT_EQ(defaultPath(), "config.yaml");

    write("config.yaml", "");
    // Only the last part is compared, which leaves the search free to return a relative or an
    // absolute path to the file.
    EXPECT_EQ(fs::path(defaultPath()).filename(), "config.yaml");
    EXPECT_TRUE(fs::exists(defaultPath()));

    ::setenv("VELTMARK_CONFIG", "/somewhere/else.yaml", 1);
    // The variable wins over the `config.yaml` that now exists, although its own target does not.
    EXPECT_EQ(defaultPath(), "/somewhere/else.yaml");
}

// Two .env files are read through a normal `load`, the one in the working directory before the one
// in the application-data folder. The first to give a variable a value wins, and a value already
// in the environment beats both.
TEST_F(ConfigTest, DotEnvFilesFillOnlyUnsetVariables) {
    write(".env",
          "# a comment\n"
          "\n"
          "VT_QUOTED=\"'hello world'\"\r\n"
          "VT_EMPTY=\n"
          "a line without an equals sign\n"
          "   VT_SPACED   =   spaced value   \n"
          "VT_FIRST=from-cwd\n"
          "VT_PRESET=from-file\n"
          "VT_PRESET_EMPTY=from-file\n"
          "VT_HASH=value # not a comment\n"
          "VT_EQUALS=a=b\n"
          "#VT_APPDATA_ONLY=commented\n");
    // Repeats `VT_FIRST` to show the order of the files, and adds two names that the first file
    // does not set.
    write("local/Veltmark/.env", "VT_FIRST=from-appdata\nVT_APPDATA_ONLY=yes\nDATABASE_HOST=envfile-host\n");
    ::setenv("LOCALAPPDATA", (m_dir / "local").c_str(), 1);
    ::setenv("VT_PRESET", "outside", 1);
    ::setenv("VT_PRESET_EMPTY", "", 1);

    // Succeeds only because the .env files are read before the overrides are applied: the required
    // host comes from the second file and from nowhere else.
    const Config cfg = load("");
    EXPECT_EQ(cfg.database.host, "envfile-host");

    // Tells an unset variable from an empty one, which a plain conversion to text could not.
    auto get = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v != nullptr ? v : "<unset>";
    };
    // Both the double and the single quotes are stripped, and so is the carriage return of a
    // Windows line ending.
    EXPECT_EQ(get("VT_QUOTED"), "hello world");
    // A name with nothing after the equals sign is set to the empty text and not skipped.
    EXPECT_EQ(get("VT_EMPTY"), "");
    EXPECT_EQ(get("VT_SPACED"), "spaced value");
    EXPECT_EQ(get("VT_FIRST"), "from-cwd");
    EXPECT_EQ(get("VT_PRESET"), "outside");
    // A variable that is present but empty counts as unset, so the file may fill it.
    EXPECT_EQ(get("VT_PRESET_EMPTY"), "from-file");
    // A "#" starts a comment only at the beginning of a line; later it belongs to the value.
    EXPECT_EQ(get("VT_HASH"), "value # not a comment");
    // The line is split at its first equals sign, and any later one stays in the value.
    EXPECT_EQ(get("VT_EQUALS"), "a=b");
    // The first file has this name only in a commented line, so the value must come from the
    // second.
    EXPECT_EQ(get("VT_APPDATA_ONLY"), "yes");
}

// Guards the order inside `load`: the .env files must be read before `defaultPath()` looks at
// `VELTMARK_CONFIG`. If the order were reversed, the YAML file would not be found and validation
// would fail for want of a host.
TEST_F(ConfigTest, DotEnvCanNameTheConfigFile) {
    const std::string yaml = write("elsewhere/app.yaml", "database:\n  host: from-yaml\n");
    write(".env", "VELTMARK_CONFIG=" + yaml + "\n");
    EXPECT_EQ(load("").database.host, "from-yaml");
}

// Adds the candidates from the weakest to the strongest while leaving the earlier ones set, so
// each answer proves precedence. The folders named here need not exist.
TEST_F(ConfigTest, LocalAppDataDir) {
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(localAppDataDir(), "/home/someone/.local/share");
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(localAppDataDir(), "/xdg");
    ::setenv("LOCALAPPDATA", "", 1);
    // An empty `LOCALAPPDATA` counts as unset and does not yield an empty folder.
    EXPECT_EQ(localAppDataDir(), "/xdg");
    ::setenv("LOCALAPPDATA", "/local", 1);
    EXPECT_EQ(localAppDataDir(), "/local");
    // The location depends on the build, so the test asks only for an existing folder.
    EXPECT_FALSE(executableDir().empty());
    EXPECT_TRUE(fs::is_directory(executableDir()));
}

} // namespace
