// Guarantees that the documentation page renders the API description in a
// real browser with no network beyond this machine: headless Chromium loads
// /docs from the server, whose viewer script is served by the server itself.

#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;
namespace vt = veltmark::testing;

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// The page's DOM after its scripts ran. Every host name fails to resolve and
// every address but loopback (which bypasses proxies) goes to a closed proxy
// port: nothing outside this machine can be reached.
std::string renderedDom(const std::string& url, const std::string& profileDir) {
    const std::string command = std::string("timeout 120 ") + kChromium +
                                " --headless --no-sandbox --disable-gpu --disable-background-networking"
                                " --disable-component-update --disable-sync --no-first-run --disable-quic"
                                " --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'"
                                " --proxy-server=127.0.0.1:9"
                                " --user-data-dir=" + profileDir +
                                " --virtual-time-budget=15000 --dump-dom '" + url + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            out.append(chunk, n);
        }
        ::pclose(pipe);
    }
    return out;
}

TEST(DocsPageInBrowser, RendersTheApiTitleWithoutTheNetwork) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    if (!fs::exists(kChromium)) {
        GTEST_SKIP() << "Chromium is not installed";
    }
    const fs::path viewer = fs::path(std::getenv("VELTMARK_SERVER_BIN")).parent_path() / "docs" / "api-reference.js";
    ASSERT_TRUE(fs::exists(viewer)) << viewer << " is missing: scripts/setup fetches it and the build copies it";

    vt::TestDatabase db(false);
    vt::ServerProcessOptions o;
    o.env = {{"DATABASE_URL", db.url()}, {"APP_ENV", "development"}};
    vt::ServerProcess server(o);

    auto script = vt::request("GET", server.baseUrl() + "/docs/api-reference.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(script.body.size(), fs::file_size(viewer));

    const std::string dom = renderedDom(server.baseUrl() + "/docs", vt::TempDir("veltmark-docs-browser").path());
    // The title comes from /api/openapi.json, so only the viewer can have put
    // it into a heading.
    EXPECT_TRUE(std::regex_search(dom, std::regex(R"(<h1[^>]*>\s*Veltmark - Open Developer &amp; Storefront API)")))
        << dom.substr(0, 4000);
}

} // namespace
