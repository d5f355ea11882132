// The server process as the desktop app and an operator meet it: flags, exit
// codes, start-up lines, listening modes and port files.

#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <csignal>
#include <thread>
#include <sstream>

namespace fs = std::filesystem;
using namespace veltmark;
namespace vt = veltmark::testing;
using vt::ServerProcess;
using vt::ServerProcessOptions;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        if (!s_db) {
            s_db = std::make_unique<vt::TestDatabase>(false);
        }
    }
    static void TearDownTestSuite() { s_db.reset(); }

    ServerProcessOptions options(std::map<std::string, std::string> env = {}) {
        ServerProcessOptions o;
        o.env = {{"DATABASE_URL", s_db->url()}, {"APP_ENV", "development"}};
        for (auto& [k, v] : env) {
            o.env[k] = v;
        }
        return o;
    }

    static std::unique_ptr<vt::TestDatabase> s_db;
};

std::unique_ptr<vt::TestDatabase> StartupTest::s_db;

TEST_F(StartupTest, DesktopModeWritesAllThreePortFilesWithTheBoundPort) {
    const vt::TempDir appDataDir("veltmark-appdata");
    const std::string& appData = appDataDir.path();
    // A copy of its own, so the file beside the executable is not one that
    // servers of other tests write at the same time. The copy is as large as
    // the server: its folder goes when the test ends, after the server.
    const vt::TempDir binDir("veltmark-bin");
    const fs::path bin = fs::path(binDir.path()) / "server";
    fs::copy_file(std::getenv("VELTMARK_SERVER_BIN"), bin);
    ServerProcessOptions o = options({{"LOCALAPPDATA", appData}});
    o.binary = bin.string();
    ServerProcess server(o);

    const std::string port = std::to_string(server.port());
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(readFile(fs::path(server.workDir()) / ".port"), port);
    EXPECT_EQ(readFile(fs::path(appData) / "Veltmark" / "active_port"), port);
    EXPECT_EQ(readFile(bin.parent_path() / ".port"), port);
    EXPECT_EQ(fs::status(fs::path(server.workDir()) / ".port").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const std::string log = server.log();
    EXPECT_NE(log.find("Veltmark Engine Initializing..."), std::string::npos);
    EXPECT_NE(log.find("[Startup] Database migrations completed."), std::string::npos);
    EXPECT_NE(log.find("[Startup] Veltmark Desktop API dynamically assigned to http://127.0.0.1:" + port), std::string::npos);
    EXPECT_NE(log.find("[Startup] Veltmark Engine fully ready and operational on port " + port + "."), std::string::npos);
    // Every line carries the local date and time in front.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} =+\n)")));

    auto health = vt::request("GET", server.baseUrl() + "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"service":"veltmark-api","status":"ok"})");
}

TEST_F(StartupTest, ListeningModes) {
    // PORT wins over the flag and binds every interface; blank PORT is unset.
    // In cloud mode, trusting only loopback proxies is warned about once.
    const std::string warning = "[Startup] Warning: only loopback proxies are trusted (VELTMARK_TRUSTED_PROXIES)";
    {
        ServerProcess server(options({{"PORT", "0"}}));
        EXPECT_NE(server.log().find("Cloud API listening on http://0.0.0.0:" + std::to_string(server.port())),
                  std::string::npos);
        const std::string log = server.log();
        ASSERT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_EQ(log.find(warning), log.rfind(warning));
    }
    {
        ServerProcess server(options({{"PORT", "0"}, {"VELTMARK_TRUSTED_PROXIES", "127.0.0.1, 10.0.0.0/8"}}));
        EXPECT_EQ(server.log().find(warning), std::string::npos) << server.log();
    }
    {
        auto o = options({{"PORT", "   "}});
        o.args = {"-port=-5"};
        ServerProcess server(o);
        EXPECT_NE(server.log().find("Desktop API dynamically assigned"), std::string::npos);
        EXPECT_EQ(server.log().find(warning), std::string::npos);
    }
    {
        // A fixed port from the flag, written with two hyphens and a separate value.
        ServerProcess probe(options());
        const int taken = probe.port();
        probe.kill(SIGKILL);
        probe.wait();
        auto o = options();
        o.args = {"--port", std::to_string(taken)};
        ServerProcess server(o);
        EXPECT_EQ(server.port(), taken);
        EXPECT_NE(server.log().find("API listening on http://127.0.0.1:" + std::to_string(taken)), std::string::npos);
    }
}

TEST_F(StartupTest, ExitCodesAndFatalLines) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int code;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"help", {"-h"}, {}, 0, "-config string"},
        {"unknown flag", {"-verbose"}, {}, 2, "flag provided but not defined: -verbose"},
        {"port not a number", {"-port", "abc"}, {}, 2, "invalid value \"abc\" for flag -port"},
        {"PORT not a number", {}, {{"PORT", "abc"}}, 1, "[Startup Error] Failed to bind to PORT abc: "},
        {"no database", {}, {{"DATABASE_URL", ""}}, 1, "[Config Error] validate config: database.host is required"},
        {"database unreachable",
         {},
         {{"DATABASE_URL", "postgres://nobody@127.0.0.1:1/none?sslmode=disable"}},
         1,
         "[Database Error] Failed to connect to database: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = options(c.env);
        if (c.env.count("DATABASE_URL") && c.env.at("DATABASE_URL").empty()) {
            o.env.erase("DATABASE_URL");
        }
        o.args = c.args;
        o.waitReady = false;
        ServerProcess server(o);
        EXPECT_EQ(server.wait(), c.code);
        const std::string all = server.log() + server.stdoutText();
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
}

} // namespace
