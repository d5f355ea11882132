#pragma once

#include "lib/core/http/router.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

namespace veltmark::http {

struct ServerOptions {
    /// Threads that accept, read and write, each with an event loop of its
    /// own. The handlers of routes marked non-blocking run on them, and so
    /// does a write's handler chain while its connection is alone on a loop
    /// other than the first.
    std::size_t ioThreads = 2;
    /// Threads that run the other handler chains, which block on the
    /// database: keep it well above the database pool's size.
    std::size_t workerThreads = 64;
    std::size_t maxHeaderBytes = 64 * 1024;
    /// The most any request body may hold; below it each route's own limit
    /// (`BodyLimits`) applies.
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    /// A client that sends nothing more of a request's body for this long
    /// is cut off.
    std::chrono::milliseconds clientIdleLimit = std::chrono::seconds(30);
    /// A client whose system acknowledges nothing more of an answer for this
    /// long is cut off. A reading client's system tells of its reads only
    /// once they have freed a good part of its receive buffer: with Linux's
    /// default of 128 KB, a reader of 1 KB/s shows progress only every two
    /// minutes or so, and the limit lies beyond that.
    std::chrono::milliseconds answerIdleLimit = std::chrono::seconds(180);
};

/// HTTP/1.1 in clear text with keep-alive, over Boost.Beast.
class Server {
public:
    Server(const Router& router, ServerOptions options = {});
    ~Server();

    /// Binds and listens; gives the error instead of throwing. Port 0 lets
    /// the system choose.
    std::error_code listen(const std::string& address, unsigned short port);
    /// The port actually bound.
    unsigned short port() const;
    /// Serves until stop() or a failure of the listening socket; gives that
    /// failure (none after stop()).
    std::error_code run();
    /// Starts serving on background threads and returns at once.
    void start();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace veltmark::http
