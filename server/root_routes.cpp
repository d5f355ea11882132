/*
 * Answers the paths that belong to no business module and supplies general middleware and the
 * not-found answer. Both middlewares either end the request themselves or call next, and the busy
 * one also judges the response once next has returned. The root handlers build their answers from
 * the application configuration and the version constants, while the download group serves files
 * from disk.
 */
#include "server/root_routes.hpp"

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"
#include "lib/core/support/timefmt.hpp"

namespace veltmark::server {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

constexpr std::string_view kChangelogEntry =
    "Fixed business name update synchronization with businesses workspace and topbar";

/// The health answer, as its JSON object is written: the same text every
/// time, so it is not built per request.
constexpr std::string_view kHealthBody = R"({"service":"veltmark-api","status":"ok"})";

std::string downloadUrl(const config::AppConfig& app) {
    // With version 1.5.7 the address ends in ?v=1.5.7, so a new version gives a new address while
    // the path still leads to the same file name under the download group.
    return app.downloadBaseUrl + "/download/Veltmark_Installer.exe?v=" + std::string(kCurrentVersion);
}

} // namespace

void corsMiddleware(http::Context& c) {
    c.setHeader("Access-Control-Allow-Origin", "*");
    c.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    c.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, X-API-Key, X-Publishable-Key, X-Business-ID");
    c.setHeader("Access-Control-Max-Age", "86400");
    // The headers are set before this branch, so a browser's preflight gets them although no later
    // handler runs.
    if (c.method() == "OPTIONS") {
        c.abortWithStatus(204);
        return;
    }
    c.next();
}


void busyMiddleware(http::Context& c) {
    // A request whose turn did not come within the wait runs nothing, nor
    // one refused a place in its business's line.
    if (const bool crowded = lists::crowdedTurn(c.request()); crowded || lists::refusedTurn(c.request())) {
        log::info("[Server] {} {} answered 503 server_busy: {}", c.method(), c.request().rawPath,
                  crowded ? "its business has as many requests waiting for a turn as it may"
                          : "its turn did not come within the wait");
        c.abort();
        c.answerBusy();
        return;
    }
    // Read before the chain runs, because only a change in this counter tells a failure caused by
    // an expired wait from any other. The context passes the same starting value on to later
    // handlers.
    const std::uint64_t expiredBefore = db::expiredConnectionWaits();
    c.set<std::uint64_t>(db::kExpiredWaitsAtStart, expiredBefore);
    c.next();
    // If the counter went from 4 to 5 and the status is 500, the answer becomes busy. A 404, an
    // existing 503 or a streamed response stays as the handler left it.
    http::Response& res = c.response();
    // A failure that a wait running out caused is answered as busy (a
    // handler may have said so already).
    if (db::expiredConnectionWaits() == expiredBefore || res.status < 500 || res.status == 503 || res.streamed) {
        return;
    }
    c.answerBusy();
}

void notFoundHandler(http::Context& c) {
    json::Object body;
    body["error"] = "endpoint not found";
    c.json(404, body);
}

void registerRootRoutes(http::Router& router, const config::AppConfig& app) {
    // The configuration is captured by value, so the handler does not depend on the caller's
    // object living on.
    router.get("/", {[app](http::Context& c) {
        const std::string host = text::toLower(c.header("Host"));
        // An empty label switches the redirect off. Otherwise both sides are lowercased, so the
        // match ignores case.
        if (!app.cloudHostLabel.empty() && text::contains(host, text::toLower(app.cloudHostLabel))) {
            c.redirect(307, "/docs");
            return;
        }
        json::Object body;
        body["name"] = "Veltmark Cloud Engine";
        body["version"] = kCurrentVersion;
        body["status"] = "online";
        body["documentation"] = app.publicBaseUrl + "/docs";
        body["download_url"] = downloadUrl(app);
        c.json(200, body);
    }});

    router.get("/health", {[](http::Context& c) { c.data(200, kJsonType, std::string(kHealthBody)); }});

    router.get("/api/version", {[app](http::Context& c) {
        json::Object body;
        body["version"] = kCurrentVersion;
        body["min_version"] = kMinimumVersion;
        body["release_date"] = timefmt::localDate(timefmt::now());
        body["download_url"] = downloadUrl(app);
        body["mandatory"] = false;
        body["changelog"] = json::Array{json::Value(kChangelogEntry)};
        c.json(200, body);
    }});

    // None of these touches the database or a file.
    for (const char* path : {"/", "/health", "/api/version"}) {
        // A handler on one of these paths that starts to use the database or a file must leave
        // this list.
        router.markNonBlocking(path);
    }

    // The headers go on before next, so they are in place when the file is served.
    auto download = router.group("/download", {[](http::Context& c) {
        c.setHeader("Cache-Control", "no-cache, no-store, must-revalidate, max-age=0");
        c.setHeader("Pragma", "no-cache");
        c.setHeader("Expires", "0");
        c.next();
    }});
    download.staticDir("/", "dist");
}

} // namespace veltmark::server
