// The back end's entry: flags, configuration, database, router, listening
// socket and port files, in one straight run.

#include "server/docs/docs.hpp"
#include "server/modules.hpp"
#include "server/root_routes.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/auth/api/services/service.hpp"
#include "lib/core/config/config.hpp"
#include "lib/core/database/migrate.hpp"
#include "lib/core/http/server.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/profiling/profiling.hpp"
#include "lib/core/support/cores.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/log_writer.hpp"
#include "lib/core/support/memory.hpp"
#include "lib/core/support/text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace veltmark;

namespace {

struct Flags {
    std::string config;
    long long port = 0;
};

void printUsage(const char* program) {
    std::fprintf(stderr,
                 "Usage of %s:\n"
                 "  -config string\n"
                 "    \tpath to Veltmark YAML config\n"
                 "  -port int\n"
                 "    \texplicit port to bind (0 for auto-assign)\n",
                 program);
}

/// Flags as "-name value", "-name=value", with one or two hyphens. Parsing
/// stops at the first argument that is not a flag, or after "--".
Flags parseFlags(int argc, char** argv) {
    Flags flags;
    const char* program = argc > 0 ? argv[0] : "server";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            break;
        }
        if (arg == "--") {
            break;
        }
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "h" || name == "help") {
            printUsage(program);
            std::exit(0);
        }
        if (name != "config" && name != "port") {
            std::fprintf(stderr, "flag provided but not defined: -%s\n", name.c_str());
            printUsage(program);
            std::exit(2);
        }
        if (!value) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "flag needs an argument: -%s\n", name.c_str());
                printUsage(program);
                std::exit(2);
            }
            value = argv[++i];
        }
        if (name == "config") {
            flags.config = *value;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        long long port = std::strtoll(value->c_str(), &end, 0);
        if (value->empty() || *end != '\0' || errno != 0) {
            std::fprintf(stderr, "invalid value \"%s\" for flag -port: parse error\n", value->c_str());
            printUsage(program);
            std::exit(2);
        }
        flags.port = port;
    }
    return flags;
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return;
    }
    out << content;
    out.close();
    ::chmod(path.c_str(), 0644);
}

/// Publishes the bound port for the desktop app: `.port` in the working
/// directory and beside the executable, and `active_port` in the local
/// application-data folder. Every failure is ignored.
void writePortFile(unsigned short port) {
    const std::string text = std::to_string(port);
    writeFile(".port", text);
    if (std::string dir = config::executableDir(); !dir.empty()) {
        writeFile(fs::path(dir) / ".port", text);
    }
    if (std::string base = config::localAppDataDir(); !base.empty()) {
        std::error_code ec;
        fs::path folder = fs::path(base) / "Veltmark";
        fs::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0755);
        writeFile(folder / "active_port", text);
    }
}

std::optional<unsigned short> parsePort(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 0 || v > 65535) {
        return std::nullopt;
    }
    return static_cast<unsigned short>(v);
}

/// I/O threads for the cores: one for each two and one more, at least two
/// (the first accepts, and a lone till's writes are handled on another without
/// a hand-off) and at most eight; one on a single core.
std::size_t defaultIoThreads() {
    // The cores this process may run on: its affinity and its control
    // group's CPU limit.
    const unsigned usable = static_cast<unsigned>(cores::usable());
    return usable <= 1 ? 1 : std::clamp(usable / 2 + 1, 2u, 8u);
}

/// The router's own access line, handed to the log's background writer for
/// standard output.
void writeAccessLine(std::chrono::steady_clock::time_point start, unsigned status, std::string_view client,
                     std::string_view method, std::string_view path, std::string_view failure) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The local time is worked out once a second per thread.
    thread_local std::time_t stampedAt = -1;
    thread_local char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    if (now != stampedAt) {
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d - %H:%M:%S", &local);
        stampedAt = now;
    }
    // "[HTTP] <stamp> | <status:3> | <duration:>12> | <client:>15> | <method:<7> <path quoted>", the
    // pieces padded with spaces to their widths by hand (they are ASCII).
    const auto padded = [](std::string& out, std::string_view piece, std::size_t width, bool right) {
        const std::size_t fill = piece.size() < width ? width - piece.size() : 0;
        if (right) {
            out.append(fill, ' ');
        }
        out += piece;
        if (!right) {
            out.append(fill, ' ');
        }
    };
    std::string line;
    line.reserve(96 + path.size());
    line += "[HTTP] ";
    line += stamp;
    line += " | ";
    padded(line, std::to_string(status), 3, true);
    line += " | ";
    padded(line, text::duration(std::chrono::duration_cast<std::chrono::microseconds>(elapsed)), 12, true);
    line += " | ";
    padded(line, client, 15, true);
    line += " | ";
    padded(line, method, 7, false);
    line += ' ';
    line += text::quote(path);
    if (!failure.empty()) {
        line += " | cut: ";
        line += failure;
    }
    line += '\n';
    log::postOut(std::move(line));
}

/// The router's own access line, written once the answer's last byte is
/// out: an answer cut short says so.
void accessLog(http::Context& c) {
    const auto start = c.request().startedAt();
    c.next();
    if (!c.answerAwaited()) {
        writeAccessLine(start, c.response().status, c.clientIp(), c.method(), c.request().path, {});
        return;
    }
    c.afterAnswer([start, client = c.clientIp(), method = std::string(c.method()),
                   path = c.request().path](const http::Delivery& delivery) {
        writeAccessLine(start, delivery.status, client, method, path, delivery.failure);
    });
}

} // namespace

int main(int argc, char** argv) {
    memory::tuneAllocator();
    const std::string banner(50, '=');
    log::line(banner);
    log::line("Veltmark Engine Initializing...");
    log::line(banner);

    const Flags flags = parseFlags(argc, argv);

    config::Config cfg;
    try {
        cfg = config::load(flags.config);
    } catch (const std::exception& e) {
        log::fatal("[Config Error] {}", e.what());
    }
    const std::string& appName = cfg.app.name;
    const bool production = cfg.app.isProduction();

    log::line("[Startup] Connecting to database...");
    // Every statement run through the pool is timed; slow and failing ones
    // are logged with the id of the request that ran them.
    db::setDefaultTraceHook(profiling::queryTracer());
    std::shared_ptr<db::Pool> pool;
    try {
        pool = db::open(std::chrono::seconds(25), cfg.database);
    } catch (const std::exception& e) {
        log::fatal("[Database Error] Failed to connect to database: {}. Please verify database config.", e.what());
    }
    log::line("[Startup] Database connection verified.");
    // A list that waits for its reader keeps the moment its rows are of for
    // this long at most, so the database can clean up behind it.
    pool->keepMomentsFor(std::chrono::seconds(cfg.server.listMomentSeconds));
    // Long lists of all businesses together hold only a share of the pool;
    // the rest is kept for short requests.
    const int poolSize = static_cast<int>(pool->stats().maxConns);
    lists::turns().configure(lists::listShare(cfg.database.listConnections, poolSize),
                             db::connectionWaitLimit(cfg.database));
    // Every other request takes a turn too, in its business's line: a
    // business is sure of its share while others wait, and takes the idle
    // rest but a reserve while no one else wants it; long work leaves the
    // reserve to short requests, whoever sends them; the requests that name
    // none have a share of their own.
    const int businessShare = lists::businessShare(cfg.database.businessConnections, poolSize);
    lists::requestTurns().configure(poolSize, db::connectionWaitLimit(cfg.database), businessShare,
                                    lists::reserveShare(cfg.database.reserveConnections, poolSize, businessShare));
    // A session or key not known yet is checked under a short turn of its
    // own, a share of them for all such checks.
    lists::checkTurns().configure(businessShare, db::connectionWaitLimit(cfg.database), businessShare);
    // Only a sender known to belong to the business stands in its line.
    lists::setAdmissionCheck([](const http::Request& request, std::string_view business) {
        return auth::cachedSessionBelongsTo(request.headers.get("Authorization"), business);
    });
    // Every key, session and id of one business stand in its one line; a
    // session or key not seen here yet stands in the line of strangers.
    lists::setSenderLine(auth::senderLine);

    log::line("[Startup] Running database migrations...");
    try {
        db::migrate(*pool, std::chrono::seconds(120));
    } catch (const std::exception& e) {
        log::fatal("[Migration Error] {}", e.what());
    }
    log::line("[Startup] Database migrations completed.");

    http::RouterOptions routerOptions;
    routerOptions.trustedProxies = cfg.app.trustedProxies;
    http::Router router(routerOptions);
    // Panic recovery is the router's own: a handler that throws answers 500
    // with an empty body and the failure goes to standard error.
    router.useGlobal(accessLog);
    router.useGlobal(server::corsMiddleware);
    router.useGlobal(profiling::requestLogger(std::chrono::milliseconds(500)));
    router.useGlobal(server::busyMiddleware);
    if (!production) {
        log::line("[Startup] Router in debug mode (set app.environment to production for release mode)");
    }

    // Cloud mode listens on every interface; desktop mode on 127.0.0.1 alone.
    const std::string envPort(text::trim(std::getenv("PORT") ? std::getenv("PORT") : ""));
    cfg.server.loopbackOnly = envPort.empty();

    server::registerRootRoutes(router, cfg.app);
    // The debug statistics show the answer spool of the server made below,
    // before it serves anyone.
    auto served = std::make_shared<const http::Server*>(nullptr);
    profiling::registerDebugRoutes(router, pool, cfg.app.environment, [served] {
        return *served != nullptr ? (*served)->spoolUse() : http::SpoolUse{};
    });
    server::mountModules(router, cfg, pool);
    router.setDefaultAdmission(lists::requestAdmission());
    // A route with no guard of its own has its sender's session read before
    // its turn, under a short turn of its own, so that it waits in its
    // business's line.
    router.setDefaultHeaderCheck(auth::identifySender(std::make_shared<auth::Service>(cfg, pool)));
    router.noRoute({server::notFoundHandler});
    // What a request body holds of the body spool counts against its
    // sender's business, whatever key, session or id it sent.
    router.setSenderAccount(auth::senderAccount);

    http::ServerOptions serverOptions;
    // I/O threads each with its own event loop: the first accepts, and a
    // connection alone on another has its writes handled there, with no
    // hand-off between threads. Blocking work has its own pool.
    serverOptions.ioThreads = cfg.server.ioThreads > 0 ? static_cast<std::size_t>(cfg.server.ioThreads)
                                                       : defaultIoThreads();
    serverOptions.clientIdleLimit = std::chrono::seconds(cfg.server.clientIdleSeconds);
    serverOptions.answerIdleLimit = std::chrono::seconds(cfg.server.answerIdleSeconds);
    serverOptions.headerLimit = std::chrono::seconds(cfg.server.headerSeconds);
    serverOptions.minRateBytes = static_cast<std::size_t>(cfg.server.minRateBytes);
    serverOptions.rateGrace = std::chrono::seconds(cfg.server.rateGraceSeconds);
    serverOptions.maxConnections = static_cast<std::size_t>(cfg.server.maxConnections);
    serverOptions.connectionsPerAddress = static_cast<std::size_t>(cfg.server.connectionsPerAddress);
    serverOptions.spoolBytes = static_cast<std::uint64_t>(cfg.server.spoolMegabytes) << 20;
    serverOptions.spoolShareBytes = static_cast<std::uint64_t>(cfg.server.spoolShareMegabytes) << 20;
    serverOptions.bodySpoolBytes = static_cast<std::uint64_t>(cfg.server.bodySpoolMegabytes) << 20;
    serverOptions.bodyRoomWait = db::connectionWaitLimit(cfg.database);
    serverOptions.spoolWait = db::connectionWaitLimit(cfg.database);
    // A long list waits, as for room, for a place for its moment.
    serverOptions.listHold = lists::placeBeforeTurn(*pool);
    // The spools count in the accounts the turns count in: one record per
    // business of all it holds.
    serverOptions.ledger = lists::businessLedger();
    http::Server httpServer(router, serverOptions);
    *served = &httpServer;
    if (!envPort.empty()) {
        std::error_code ec;
        if (auto port = parsePort(envPort)) {
            ec = httpServer.listen("0.0.0.0", *port);
        } else {
            ec = std::make_error_code(std::errc::invalid_argument);
        }
        if (ec) {
            log::fatal("[Startup Error] Failed to bind to PORT {}: {}", envPort,
                       parsePort(envPort) ? ec.message() : "listen tcp: address 0.0.0.0:" + envPort + ": invalid port");
        }
        log::info("[Startup] {} Cloud API listening on http://0.0.0.0:{}", appName, httpServer.port());
        if (http::onlyLoopbackTrusted(cfg.app.trustedProxies)) {
            log::info("[Startup] Warning: only loopback proxies are trusted (VELTMARK_TRUSTED_PROXIES): forwarded "
                      "client addresses from any other proxy are ignored, so rate limits count the proxy's address");
        }
    } else if (flags.port < 1) {
        if (auto ec = httpServer.listen("127.0.0.1", 0)) {
            log::fatal("[Startup Error] Failed to allocate dynamic port: {}", ec.message());
        }
        log::info("[Startup] {} Desktop API dynamically assigned to http://127.0.0.1:{}", appName, httpServer.port());
    } else {
        std::error_code ec = flags.port > 65535 ? std::make_error_code(std::errc::invalid_argument)
                                                : httpServer.listen("127.0.0.1", static_cast<unsigned short>(flags.port));
        if (ec) {
            log::fatal("[Startup Error] Failed to bind to flag port {}: {}", flags.port, ec.message());
        }
        log::info("[Startup] {} API listening on http://127.0.0.1:{}", appName, httpServer.port());
    }

    writePortFile(httpServer.port());
    log::info("[Startup] {} Engine fully ready and operational on port {}.", appName, httpServer.port());

    // From here on the request path only hands its log lines over.
    log::BackgroundWriter logWriter;
    if (std::error_code ec = httpServer.run()) {
        log::fatal("[Server Error] {}", ec.message());
    }
    return 0;
}
