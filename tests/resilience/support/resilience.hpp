#pragma once

// What the resilience scenarios share: a PostgreSQL cluster of the test's own
// that may be stopped and started, the real server started against it with a
// configuration file, a raw socket for clients that misbehave, a fingerprint
// of every table to prove that nothing was written, and latency figures.

#include "lib/core/database/database.hpp"
#include "lib/core/testing/testing.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::authtest {
struct SignedInOwner;
}

namespace veltmark::resilience {

/// A throw-away cluster of the test's own, which it may stop and restart.
using OwnCluster = testing::OwnCluster;

/// Options of a server under test beyond its database.
struct ServerSetup {
    std::string databaseUrl;
    /// YAML appended to the configuration (e.g. "database:\n  max_open_connections: 2\n").
    std::string yaml;
    std::map<std::string, std::string> env;
};

/// The real server started with `-config` naming a YAML file of the test's
/// own and APP_ENV=development (so /debug/db/stats is served). Killed and its
/// files removed when destroyed.
class TestServer {
public:
    explicit TestServer(ServerSetup setup);
    ~TestServer();

    testing::ServerProcess& process() { return *m_process; }
    std::string baseUrl() const { return m_process->baseUrl(); }
    int port() const { return m_process->port(); }
    /// SIGKILL, then waits for the end; the next start() begins afresh.
    void kill();
    void start();

private:
    ServerSetup m_setup;
    std::string m_configDir;
    std::unique_ptr<testing::ServerProcess> m_process;
};

/// Row count and content digest of every table of the public schema, by
/// table name. Two fingerprints are equal exactly when no row was inserted,
/// changed or deleted in between (an API key's last-use stamp aside).
std::map<std::string, std::string> fingerprint(db::Pool& pool);

/// Seeds a sale of the business with 1,000 lines named with 16,000
/// characters each: an answer of about 16 MB, built whole. Gives its id.
std::string seedLargeSale(db::Pool& pool, const std::string& businessId);
/// Seeds `rows` ledger entries of the business: about 300 bytes of its list
/// each.
void seedLedger(db::Pool& pool, const std::string& businessId, int rows);
/// The rows of a raw ledger answer, chunked or (`chunked` false) ending with
/// the connection; -1 when it is not a whole 200 answer.
long ledgerRows(std::string_view raw, bool chunked);
/// The ids of the list under `key` of a raw chunked answer, in their order;
/// empty when it is not a whole 200 answer with its closing chunk.
std::vector<std::string> listedIds(std::string_view raw, std::string_view key);
/// A GET of `path` with the headers, as its raw request.
std::string rawGet(const std::string& path, const std::map<std::string, std::string>& headers);
/// The tables whose fingerprint differs.
std::vector<std::string> changedTables(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after);

/// A plain TCP connection to 127.0.0.1 for clients that send half a request,
/// dribble bytes or never read their answer.
class RawClient {
public:
    explicit RawClient(int port);
    /// From the loopback address `from` (say "127.0.0.2"), as a client of
    /// another peer address.
    RawClient(int port, const std::string& from);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    /// Sends all of it; false when the peer closed or reset the connection.
    bool send(std::string_view bytes);
    /// Reads one whole HTTP/1.1 answer (headers and Content-Length body);
    /// nothing when the connection ends first or the time runs out.
    std::optional<std::string> readResponse(std::chrono::milliseconds timeout);
    /// Reads until `bytes` came, the peer closed the connection or the time
    /// ran out; gives what came (the unread rest of earlier reads first).
    /// `ended` tells whether the peer closed the connection.
    std::string read(std::size_t bytes, std::chrono::milliseconds timeout, bool* ended = nullptr);
    /// Waits until some bytes came or the peer closed the connection, then
    /// gives what there is (the unread rest of earlier reads first); nothing
    /// when the time ran out first.
    std::string readSome(std::chrono::milliseconds timeout, bool* ended = nullptr);
    /// True when the peer closed the connection within the time.
    bool closedByPeer(std::chrono::milliseconds timeout);
    /// A receive buffer of `bytes` (the smallest there is by default), so
    /// that unread answers fill the socket fast. One that a reader drains
    /// must keep 64 KB at least: below the loopback's segment size the sender
    /// waits on its persist timer, seconds at a time.
    void shrinkReceiveBuffer(int bytes = 1);
    /// A send that cannot go on for this long gives up (send gives false).
    void setSendTimeout(std::chrono::milliseconds timeout);
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::string m_buffer;
};

/// The rest of a raw list answer: up to the closing chunk of a chunked one,
/// else up to the connection's end, or what came until no byte came for the
/// tests' event limit. `ended` tells whether the connection ended.
std::string readRest(RawClient& client, bool chunked, bool& ended);

/// Connections on `port` whose sockets the process still holds open (its
/// listening socket and connections elsewhere, such as to PostgreSQL, not
/// counted); with `onlyRead`, only those whose input the process has read.
int heldConnections(int pid, int port, bool onlyRead = false);

/// The bytes the other end of the client's connection, a server on
/// `serverPort`, has written and the client has not acknowledged yet (what
/// the system holds unsent, once the client's window is shut).
std::uint64_t unsentToClient(const RawClient& client, int serverPort);

/// The status line's code of a raw HTTP answer, 0 when it has none.
int statusOf(std::string_view rawResponse);

/// A client reading one list's answer a step at a time.
struct ListReader {
    std::unique_ptr<RawClient> client;
    std::string raw;
    bool ended = false;
    /// Answers 503 before their header, asked again.
    int refused = 0;
    /// Whose list it asks for (each test says when unset).
    const authtest::SignedInOwner* of = nullptr;
};

/// One step of every reader whose answer has bytes waiting: at most
/// `stepBytes` each. A list refused 503 before its header is asked again
/// (`askAgain`); any other end of stream ends the reader. Waits up to
/// `patience` for any; false when none came.
bool stepReaders(std::vector<ListReader>& readers, std::chrono::milliseconds patience, std::size_t stepBytes,
                 const std::function<void(ListReader&)>& askAgain);

/// Latencies of many threads; percentiles in milliseconds.
class Latencies {
public:
    void add(std::chrono::steady_clock::duration d);
    std::size_t count() const;
    double percentile(double p) const;

private:
    mutable std::mutex m_mutex;
    std::vector<double> m_ms;
};

/// The "error"."code" of an error envelope, empty when the body is not one.
std::string errorCode(const testing::HttpResponse& res);
std::string errorMessage(const testing::HttpResponse& res);

/// A pool of a few connections over a database URL.
std::shared_ptr<db::Pool> openPool(const std::string& url, int maxConns = 4);

} // namespace veltmark::resilience
