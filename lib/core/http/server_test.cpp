// Guarantees the HTTP server speaks HTTP/1.1 on a real socket: keep-alive and
// pipelined requests in order, large bodies up to the limit, clear answers to
// bad input, and that a stalled client or a slow handler holds only its own
// connection.
#include "lib/core/http/server.hpp"
#include "lib/core/http/spool.hpp"
#include "lib/core/testing/testing.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace veltmark::http {
namespace {

using namespace std::chrono_literals;

struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

// How long a test waits for an event before it calls it missing: far beyond
// what any machine needs.
constexpr auto kPatience = testing::kEventLimit;
using testing::eventually;

// A blocking test client on a raw socket, so that tests can send exactly the
// bytes they want. Every read gives up after `kPatience`.
class Client {
public:
    /// `receiveBuffer`, when given, bounds what the client's system takes
    /// of answers it does not read.
    explicit Client(unsigned short port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        timeval tv{std::chrono::duration_cast<std::chrono::seconds>(kPatience).count(), 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("connect failed");
        }
    }
    ~Client() { ::close(m_fd); }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    /// Reads one answer; status 0 when the connection ended first.
    Answer read(bool head = false) {
        Answer a;
        std::size_t end;
        while ((end = m_buf.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return a;
            }
        }
        std::string header = m_buf.substr(0, end);
        m_buf.erase(0, end + 4);
        std::size_t lineEnd = header.find("\r\n");
        std::string statusLine = header.substr(0, lineEnd);
        a.status = std::stoi(statusLine.substr(9, 3));
        std::size_t pos = lineEnd == std::string::npos ? header.size() : lineEnd + 2;
        while (pos < header.size()) {
            std::size_t next = header.find("\r\n", pos);
            std::string line = header.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            a.headers[name] = value;
            pos = next == std::string::npos ? header.size() : next + 2;
        }
        if (head || a.status == 204 || a.status == 100) {
            return a;
        }
        std::size_t length = a.headers.count("content-length") ? std::stoul(a.headers["content-length"]) : 0;
        while (m_buf.size() < length) {
            if (!fill()) {
                a.status = 0;
                return a;
            }
        }
        a.body = m_buf.substr(0, length);
        m_buf.erase(0, length);
        return a;
    }

    /// The bytes read up to and with `end`, or up to the connection's end.
    std::string readThrough(std::string_view end) {
        std::size_t at;
        std::size_t from = 0;
        while ((at = m_buf.find(end, from)) == std::string::npos) {
            // Only the bytes still to come can complete the mark.
            from = m_buf.size() >= end.size() ? m_buf.size() - end.size() + 1 : 0;
            if (!fill()) {
                break;
            }
        }
        const std::size_t n = at == std::string::npos ? m_buf.size() : at + end.size();
        std::string out = m_buf.substr(0, n);
        m_buf.erase(0, n);
        return out;
    }

    /// The next `size` bytes, or fewer when the connection ends first.
    std::string take(std::size_t size) {
        while (m_buf.size() < size && fill()) {
        }
        std::string out = m_buf.substr(0, size);
        m_buf.erase(0, out.size());
        return out;
    }

    /// Each later read of the socket waits this long first: a reader that
    /// takes its answer steadily, at a bounded pace.
    void pace(std::chrono::milliseconds between) { m_pace = between; }

    /// Waits until some of an answer has come, taking none of it.
    bool answerCame() {
        char byte;
        return !m_buf.empty() || ::recv(m_fd, &byte, 1, MSG_PEEK) == 1;
    }

    /// What the client's system tells of the server's receive window.
    PeerWindow serverWindow() const { return peerState(m_fd).window; }

    /// True when the server has closed the connection (reads end).
    bool closedByServer() {
        while (fill()) {
        }
        return m_eof;
    }

private:
    bool fill() {
        if (m_pace.count() > 0) {
            std::this_thread::sleep_for(m_pace);
        }
        char chunk[65536];
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_eof = n == 0;
            return false;
        }
        m_buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int m_fd = -1;
    std::string m_buf;
    bool m_eof = false;
    std::chrono::milliseconds m_pace{0};
};

std::string get(std::string_view target, std::string_view extra = {}) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra) + "\r\n";
}

std::string post(std::string_view target, std::string_view body) {
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: test\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

/// A body of `bytes` in which a misplaced or missing part shows.
std::string patterned(std::size_t bytes) {
    std::string body(bytes, ' ');
    for (std::size_t i = 0; i < bytes; ++i) {
        body[i] = static_cast<char>('a' + (i + i / 4099) % 26);
    }
    return body;
}

/// The writer of an answer sent as it is written: pieces of `pieceBytes`
/// of `body`; it pauses when the spool has no room for the next and carries
/// on, on a worker, when the server calls it back.
struct LiveWriter : std::enable_shared_from_this<LiveWriter> {
    std::shared_ptr<BodySink> sink;
    std::string body;
    std::size_t pieceBytes = 64 * 1024;
    std::size_t at = 0;
    std::atomic<int>* pauses = nullptr;

    /// Sends the pieces up to `until`: false when the answer paused or was
    /// cut first.
    bool sendUpTo(std::size_t until) {
        while (at < until) {
            std::string piece = body.substr(at, std::min(pieceBytes, until - at));
            const std::size_t size = piece.size();
            switch (sink->send(piece)) {
            case BodySink::Sent::Taken:
                at += size;
                break;
            case BodySink::Sent::NoRoom:
                ++*pauses;
                sink->pauseLive([self = shared_from_this()](const std::function<void(std::function<void()>)>& toWorkers) {
                    toWorkers([self] { self->finish(); });
                });
                return false;
            case BodySink::Sent::Gone:
                return false;
            }
        }
        return true;
    }
    void finish() {
        if (sendUpTo(body.size())) {
            sink->endLive();
        }
    }
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto released = slowGate.get_future().share();
        for (const char* owner : {"reader", "north", "south"}) {
            livePauses[owner];
        }

        // A global step marks every answer, refused requests' included, and
        // notes how each was delivered.
        router.useGlobal([this](Context& c) {
            c.setHeader("X-Global", c.method().empty() ? "-" : std::string(c.method()));
            c.next();
            c.afterAnswer([this, path = c.request().path, start = c.request().startedAt()](const Delivery& delivery) {
                std::lock_guard lock(deliveriesMutex);
                deliveries.emplace_back(path, delivery.failure);
                deliveredStatuses.emplace_back(path, delivery.status);
                deliveredAfter[path] = std::chrono::steady_clock::now() - start;
            });
        });
        router.get("/hello", {[](Context& c) {
            c.json(200, json::Object{{"hello", std::string(c.query("name"))}, {"client", c.clientIp()}});
        }});
        // Bodies as large as the server takes, and one route left to the
        // small default.
        const BodyLimits large{.maxBytes = std::size_t{1} << 30};
        router.post("/echo-size", {[](Context& c) {
            c.json(200, json::Object{{"bytes", c.request().body.size()}});
        }}, large);
        router.post("/echo", {[](Context& c) { c.data(200, "application/octet-stream", c.request().body); }}, large);
        // A route whose guard refuses every header, as one without live
        // credentials is, before any of the body is read.
        const Handler pass = [](Context& c) { c.next(); };
        router.post("/refused",
                    {withHeaderCheck(pass,
                                     [](const Request&, const ToWorkers&, Checked checked) {
                                         checked(Refusal{401, "unauthorized", "Authentication is required."});
                                     }),
                     [](Context& c) { c.json(200, json::Object{{"bytes", c.request().body.size()}}); }},
                    large);
        router.post("/small", {[](Context& c) {
            c.json(200, json::Object{{"bytes", c.request().body.size()}});
        }});
        // A read and a write that wait for the test to release them, however
        // long that takes.
        auto slow = [this, released](Context& c) {
            ++slowEntered;
            released.wait();
            c.data(200, "text/plain", "slow done");
        };
        router.get("/slow", {slow});
        router.post("/slow", {slow});
        router.get("/big", {[](Context& c) { c.data(200, "application/octet-stream", std::string(32 << 20, 'x')); }});
        router.get("/eight", {[](Context& c) { c.data(200, "application/octet-stream", std::string(8 << 20, 'x')); }});
        // Answered on the connection's loop.
        router.get("/near", {[](Context& c) {
            c.data(200, "application/octet-stream", patterned(std::stoul(std::string(c.query("bytes")))));
        }});
        router.markNonBlocking("/near");
        router.get("/boom", {[](Context&) { throw std::runtime_error("broken handler"); }});
        router.get("/pieces", {[](Context& c) {
            c.stream(200, "text/plain", "ab");
            c.stream(200, "text/plain", "cd");
            c.endStream("ef");
        }});
        // Far more than the server keeps in memory and the sockets hold.
        router.get("/long", {[this](Context& c) {
            for (int i = 0; i < kLongPieces; ++i) {
                c.stream(200, "text/plain", longPiece(i));
            }
            c.endStream("");
            longWritten.set_value();
        }});
        // Answers of the business named in the query, as large as it asks:
        // whole, or streamed in pieces.
        router.get("/owned/whole", {[](Context& c) {
            c.setOwner(std::string(c.query("owner")));
            c.data(200, "application/octet-stream", patterned(std::stoul(std::string(c.query("bytes")))));
        }});
        router.get("/owned/stream", {[](Context& c) {
            c.setOwner(std::string(c.query("owner")));
            const std::string body = patterned(std::stoul(std::string(c.query("bytes"))));
            for (std::size_t at = 0; at < body.size(); at += 64 * 1024) {
                c.stream(200, "application/octet-stream", body.substr(at, 64 * 1024));
            }
            c.endStream("");
        }});
        // Sent as it is written, in pieces of `piece` bytes; with `gate`, its
        // writer waits for the test after its first piece.
        router.get("/owned/live", {[this](Context& c) {
            c.setOwner(std::string(c.query("owner")));
            auto writer = std::make_shared<LiveWriter>();
            writer->sink = c.openLive(200, "application/octet-stream");
            writer->body = patterned(std::stoul(std::string(c.query("bytes"))));
            writer->pieceBytes = std::stoul(std::string(c.query("piece")));
            writer->pauses = &livePauses.at(std::string(c.query("owner")));
            if (!writer->sendUpTo(writer->pieceBytes) && !writer->sink->started()) {
                c.refuseLive();
            }
            if (c.query("gate") == "1") {
                liveReleased.wait();
            }
            writer->finish();
        }});
        // Sent as it is written: its writer pauses after its first piece
        // and is called back before the chain has returned; it sends its
        // second piece at once, and ends the answer only once the chain has
        // let go of the sink.
        router.get("/live/resumed-early", {[](Context& c) {
            const std::shared_ptr<BodySink> sink = c.openLive(200, "text/plain");
            std::string first = "first,";
            if (sink->send(first) != BodySink::Sent::Taken) {
                throw std::runtime_error("the first piece was not taken");
            }
            auto resumed = std::make_shared<std::promise<void>>();
            std::future<void> sentAgain = resumed->get_future();
            sink->pauseLive([sink, resumed](const std::function<void(std::function<void()>)>& toWorkers) {
                std::string second = "second,";
                sink->send(second);
                resumed->set_value();
                toWorkers([sink] {
                    // Its only holder left is this step.
                    eventually([&] { return sink.use_count() == 1; });
                    std::string last = "last";
                    sink->send(last);
                    sink->endLive();
                });
            });
            sentAgain.wait();
        }});
        // Sent as it is written, 32 pieces of 64 KB, after the test lets it
        // go on past its first; counts the pieces it has handed over.
        router.get("/outrun", {[this](Context& c) {
            std::shared_ptr<BodySink> sink = c.openLive(200, "application/octet-stream");
            for (int i = 0; i < kOutrunPieces; ++i) {
                std::string piece = longPiece(i);
                if (sink->send(piece) != BodySink::Sent::Taken) {
                    sink->failLive("no room");
                    return;
                }
                ++outrunHanded;
                if (i == 0) {
                    outrunWriter = veltmark::testing::currentThreadId();
                    outrunReleased.wait();
                }
            }
            sink->endLive();
        }});
        // Its delivery holds its connection's loop until the test lets it go.
        router.get("/hold-loop", {[this](Context& c) {
            c.afterAnswer([this](const Delivery&) {
                ++loopHeld;
                loopReleased.wait();
            });
            c.data(200, "text/plain", "held");
        }});
        router.get("/pieces-then-boom", {[](Context& c) {
            c.stream(200, "text/plain", "ab");
            throw std::runtime_error("broken after the first piece");
        }});

        dir = std::filesystem::temp_directory_path() / ("veltmark-server-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "app.txt") << "file contents";
        router.group("/download").staticDir("", dir.string());

        server = std::make_unique<Server>(router, options);
        ASSERT_FALSE(server->listen("127.0.0.1", 0));
        ASSERT_GT(server->port(), 0);
        server->start();
    }

    /// Serves the routes anew with these options.
    void restart(ServerOptions options) {
        server.reset();
        server = std::make_unique<Server>(router, options);
        ASSERT_FALSE(server->listen("127.0.0.1", 0));
        server->start();
    }

    void TearDown() override {
        releaseSlow();
        releaseLive();
        releaseOnce(outrunGate, outrunReleasedOnce);
        releaseOnce(loopGate, loopReleasedOnce);
        server.reset();
        std::filesystem::remove_all(dir);
    }

    Router router;
    ServerOptions options{.ioThreads = 2, .workerThreads = 4};
    std::unique_ptr<Server> server;
    /// Lets the slow read and write answer; once is enough.
    void releaseSlow() {
        if (!slowReleased) {
            slowReleased = true;
            slowGate.set_value();
        }
    }

    std::promise<void> slowGate;
    bool slowReleased = false;
    std::atomic<int> slowEntered{0};
    /// Waits until a slow handler holds its request.
    void waitForSlow() {
        eventually([&] { return slowEntered != 0; });
        ASSERT_GT(slowEntered, 0) << "the slow request never reached its handler";
    }
    std::filesystem::path dir;

    /// Lets a gated live answer go on after its first piece; once is enough.
    void releaseLive() {
        if (!liveReleasedOnce) {
            liveReleasedOnce = true;
            liveGate.set_value();
        }
    }
    std::promise<void> liveGate;
    std::shared_future<void> liveReleased = liveGate.get_future().share();
    bool liveReleasedOnce = false;
    /// How often each owner's live answers found no room for a piece.
    std::map<std::string, std::atomic<int>> livePauses;

    /// Opens the gate unless it is open.
    static void releaseOnce(std::promise<void>& gate, bool& released) {
        if (!released) {
            released = true;
            gate.set_value();
        }
    }
    static constexpr int kOutrunPieces = 32;
    std::promise<void> outrunGate;
    std::shared_future<void> outrunReleased = outrunGate.get_future().share();
    bool outrunReleasedOnce = false;
    std::atomic<int> outrunHanded{0};
    std::atomic<int> outrunWriter{0};
    std::promise<void> loopGate;
    std::shared_future<void> loopReleased = loopGate.get_future().share();
    bool loopReleasedOnce = false;
    std::atomic<int> loopHeld{0};

    static constexpr int kLongPieces = 512;
    static std::string longPiece(int i) { return std::string(64 * 1024, static_cast<char>('a' + i % 26)); }
    std::promise<void> longWritten;

    /// The failure told to the step waiting for the answer to `path` (empty
    /// when it went out whole); nothing when no answer was ever delivered.
    std::optional<std::string> deliveryOf(const std::string& path) {
        for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            std::lock_guard lock(deliveriesMutex);
            for (const auto& [p, failure] : deliveries) {
                if (p == path) {
                    return failure;
                }
            }
        }
        return std::nullopt;
    }
    std::mutex deliveriesMutex;
    std::vector<std::pair<std::string, std::string>> deliveries;
    std::vector<std::pair<std::string, unsigned>> deliveredStatuses;
    /// How long each path's last request took, from its header to its
    /// delivery, as its log lines count it.
    std::map<std::string, std::chrono::steady_clock::duration> deliveredAfter;
};

/// The body of a chunked answer, its chunks joined.
std::string dechunked(std::string_view raw) {
    std::string body;
    for (;;) {
        const std::size_t lineEnd = raw.find("\r\n");
        const std::size_t size = std::stoul(std::string(raw.substr(0, lineEnd)), nullptr, 16);
        if (size == 0) {
            return body;
        }
        body.append(raw.substr(lineEnd + 2, size));
        raw.remove_prefix(lineEnd + 2 + size + 2);
    }
}

TEST_F(ServerTest, KeepAliveAndPipelinedRequestsAnswerInOrder) {
    Client c(server->port());
    ASSERT_TRUE(c.send(get("/hello?name=one")));
    Answer first = c.read();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"hello":"one","client":"127.0.0.1"})");
    EXPECT_EQ(first.headers["content-type"], "application/json; charset=utf-8");

    ASSERT_TRUE(c.send(get("/hello?name=two") + get("/missing") + get("/hello?name=three")));
    EXPECT_EQ(c.read().body, R"({"hello":"two","client":"127.0.0.1"})");
    EXPECT_EQ(c.read().status, 404);
    EXPECT_EQ(c.read().body, R"({"hello":"three","client":"127.0.0.1"})");

    // A failing handler answers 500 and the connection stays usable.
    ASSERT_TRUE(c.send(get("/boom")));
    Answer boom = c.read();
    EXPECT_EQ(boom.status, 500);
    EXPECT_TRUE(boom.body.empty());
    ASSERT_TRUE(c.send(get("/hello?name=after", "Connection: close\r\n")));
    EXPECT_EQ(c.read().status, 200);
    EXPECT_TRUE(c.closedByServer());
}

// A request that waited in its connection while the one before it was
// answered is timed from when it came, not from when its header was read:
// its logged time holds that wait.
TEST_F(ServerTest, ARequestIsTimedFromWhenItCameNotWhenItWasRead) {
    Client c(server->port());
    ASSERT_TRUE(c.send(get("/slow")));
    waitForSlow();
    ASSERT_TRUE(c.send(get("/hello?name=waiting")));
    // How long the second request waits behind the first at least: it came
    // before it was sent whole.
    const auto sent = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto waited = std::chrono::steady_clock::now() - sent;
    releaseSlow();
    EXPECT_EQ(c.read().body, "slow done");
    EXPECT_EQ(c.read().status, 200);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(deliveriesMutex);
        return deliveredAfter.count("/hello") != 0;
    }));
    std::lock_guard lock(deliveriesMutex);
    EXPECT_GE(deliveredAfter["/hello"], waited)
        << std::chrono::duration_cast<std::chrono::milliseconds>(deliveredAfter["/hello"]).count() << " ms logged";
}

// A request that comes while the one before it is still being answered, by
// itself or with a body, is read once that answer is out: until then the
// connection has neither a read nor a wait for input on its way.
TEST_F(ServerTest, ARequestSentBeforeTheLastAnswerIsReadAfterIt) {
    Client c(server->port());
    ASSERT_TRUE(c.send(get("/slow")));
    waitForSlow();
    // The handler holds the first request; the next ones arrive meanwhile.
    ASSERT_TRUE(c.send(get("/hello?name=next")));
    ASSERT_TRUE(c.send(post("/echo-size", R"({"after":"slow"})")));
    releaseSlow();
    EXPECT_EQ(c.read().body, "slow done");
    EXPECT_EQ(c.read().body, R"({"hello":"next","client":"127.0.0.1"})");
    EXPECT_EQ(c.read().body, R"({"bytes":16})");

    // A body sent after its header, and the next request after the body.
    ASSERT_TRUE(c.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: 7\r\n\r\n"));
    ASSERT_TRUE(c.send(R"({"a":1})"));
    EXPECT_EQ(c.read().body, R"({"bytes":7})");
    ASSERT_TRUE(c.send(get("/hello?name=last")));
    EXPECT_EQ(c.read().body, R"({"hello":"last","client":"127.0.0.1"})");
}

TEST_F(ServerTest, BodiesUpToTheLimitAndNoFurther) {
    // Large bodies arrive whole and in order, with a length or in chunks,
    // and so do answers as large.
    std::string body(10 << 20, ' ');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    }
    {
        Client c(server->port());
        ASSERT_TRUE(c.send(post("/echo", body)));
        Answer a = c.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body == body) << a.body.size() << " bytes";
    }
    {
        Client c(server->port());
        std::string chunked = "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
        const std::string_view part(body.data(), 3 << 20);
        for (std::size_t at = 0; at < part.size(); at += 100000) {
            const std::string_view chunk = part.substr(at, 100000);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            chunked += size + std::string(chunk) + "\r\n";
        }
        ASSERT_TRUE(c.send(chunked + "0\r\n\r\n"));
        Answer a = c.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body == part) << a.body.size() << " bytes";
    }
    {
        Client c(server->port());
        std::string body((16 << 20) + 1, 'a');
        c.send(post("/echo-size", body));
        EXPECT_EQ(c.read().status, 413);
        EXPECT_TRUE(c.closedByServer());
    }
    {
        // Refused from the header alone, before any of the body is sent.
        Client c(server->port());
        ASSERT_TRUE(c.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
                           "Content-Length: 999999999\r\n\r\n"));
        EXPECT_EQ(c.read().status, 413);
    }
    {
        Client c(server->port());
        ASSERT_TRUE(c.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
                           "Content-Length: 2\r\n\r\n"));
        EXPECT_EQ(c.read().status, 100);
        ASSERT_TRUE(c.send("{}"));
        EXPECT_EQ(c.read().body, R"({"bytes":2})");
    }
}

TEST_F(ServerTest, EachRouteTakesABodyOnlyAsLongAsItsLimit) {
    const std::size_t limit = BodyLimits{}.maxBytes;
    const std::string tooLarge = R"({"error":{"code":"request_too_large","message":"Request body is too large."}})";
    {
        Client c(server->port());
        ASSERT_TRUE(c.send(post("/small", std::string(limit, 'a'))));
        Answer a = c.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, R"({"bytes":)" + std::to_string(limit) + "}");
    }
    {
        // Refused from its length alone, with none of the body sent.
        Client c(server->port());
        ASSERT_TRUE(c.send("POST /small HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(limit + 1) +
                           "\r\n\r\n"));
        Answer a = c.read();
        EXPECT_EQ(a.status, 413);
        EXPECT_EQ(a.body, tooLarge);
    }
    {
        // In chunks, refused once they pass the limit, while the rest is
        // still to come.
        Client c(server->port());
        std::string chunked = "POST /small HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t sent = 0; sent <= limit; sent += 4096) {
            chunked += "1000\r\n" + std::string(4096, 'a') + "\r\n";
        }
        ASSERT_TRUE(c.send(chunked));
        Answer a = c.read();
        EXPECT_EQ(a.status, 413);
        EXPECT_EQ(a.body, tooLarge);
        EXPECT_TRUE(c.closedByServer());
    }
    {
        // A path no route takes gets the default limit too.
        Client c(server->port());
        ASSERT_TRUE(c.send("POST /nowhere HTTP/1.1\r\nHost: t\r\nContent-Length: 999999\r\n\r\n"));
        EXPECT_EQ(c.read().status, 413);
    }
}

TEST_F(ServerTest, BadInputGetsAClearAnswerThroughTheGlobalSteps) {
    struct Case {
        std::string bytes;
        int status;
        std::string body;
        std::string global; // the method the global step saw ("-": none)
    };
    const std::string malformed = R"({"error":{"code":"invalid_request","message":"The request could not be read."}})";
    const Case cases[] = {
        {"THIS IS NOT HTTP\r\n\r\n", 400, malformed, "-"},
        {"GET /hello HTTP/9.9\r\n\r\n", 400, malformed, "-"},
        {"GET /hello%zz HTTP/1.1\r\nHost: t\r\n\r\n", 400, malformed, "GET"},
        {"POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: abc\r\n\r\n", 400, malformed, "-"},
        {"POST /echo-size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, malformed, "POST"},
        {"GET /hello HTTP/1.1\r\nX-Big: " + std::string(70 * 1024, 'b') + "\r\n\r\n", 431,
         R"({"error":{"code":"headers_too_large","message":"Request headers are too large."}})", "-"},
        {"POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: 999999999\r\n\r\n", 413,
         R"({"error":{"code":"request_too_large","message":"Request body is too large."}})", "POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        Client client(server->port());
        client.send(c.bytes);
        Answer a = client.read();
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.headers["content-type"], "application/json; charset=utf-8");
        EXPECT_EQ(a.headers["x-global"], c.global);
        EXPECT_TRUE(client.closedByServer());
    }
    Client after(server->port());
    ASSERT_TRUE(after.send(get("/hello")));
    EXPECT_EQ(after.read().status, 200);
}

TEST_F(ServerTest, StalledClientsAndSlowHandlersHoldOnlyTheirOwnConnection) {
    Client halfSent(server->port());
    ASSERT_TRUE(halfSent.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n{\"a\":"));
    Client neverReads(server->port());
    ASSERT_TRUE(neverReads.send(get("/big")));
    Client slow(server->port());
    ASSERT_TRUE(slow.send(get("/slow")));
    waitForSlow();

    // The slow handler waits until released after these, so any of them held
    // up behind it would get no answer.
    for (int i = 0; i < 3; ++i) {
        Client other(server->port());
        ASSERT_TRUE(other.send(get("/hello")));
        EXPECT_EQ(other.read().status, 200);
    }

    releaseSlow();
    Answer slowAnswer = slow.read();
    EXPECT_EQ(slowAnswer.status, 200);
    EXPECT_EQ(slowAnswer.body, "slow done");
}

// A write is handled on its connection's event loop only while the connection
// is alone there: nothing else waits behind it, old or new.
/// Whether the connection's next request is answered.
bool answers(Client& c) {
    return c.send(get("/hello")) && c.read().status == 200;
}

void served(Client& c) {
    ASSERT_TRUE(c.send(get("/hello")));
    EXPECT_EQ(c.read().status, 200);
    ASSERT_TRUE(c.send(post("/echo-size", "{}")));
    EXPECT_EQ(c.read().body, R"({"bytes":2})");
}

TEST_F(ServerTest, ASlowWriteAloneOnItsLoopHoldsUpNoConnectionThatArrivesMeanwhile) {
    Client lone(server->port());
    ASSERT_TRUE(lone.send(post("/slow", "{}")));
    waitForSlow();
    std::vector<std::unique_ptr<Client>> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<Client>(server->port()));
        served(*others.back());
    }
    releaseSlow();
    EXPECT_EQ(lone.read().body, "slow done");
}

TEST_F(ServerTest, ASlowWriteBesideOtherConnectionsHoldsUpNone) {
    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < 4; ++i) {
        crowd.push_back(std::make_unique<Client>(server->port()));
        served(*crowd.back());
    }
    ASSERT_TRUE(crowd[0]->send(post("/slow", "{}")));
    waitForSlow();
    for (std::size_t i = 1; i < crowd.size(); ++i) {
        served(*crowd[i]);
    }
    releaseSlow();
    EXPECT_EQ(crowd[0]->read().body, "slow done");
}

TEST_F(ServerTest, StreamedAnswersGoOutOnceWholeAndAFailureAnswers500) {
    Client client(server->port());
    ASSERT_TRUE(client.send(get("/pieces")));
    Answer streamed = client.read();
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(streamed.headers["transfer-encoding"], "chunked");
    EXPECT_EQ(streamed.headers["x-global"], "GET");
    EXPECT_EQ(streamed.headers.count("content-length"), 0u);
    EXPECT_EQ(dechunked(client.readThrough("\r\n0\r\n\r\n")), "abcdef");
    // The connection serves on after a whole streamed answer.
    ASSERT_TRUE(client.send(get("/hello?name=again")));
    EXPECT_EQ(client.read().status, 200);

    EXPECT_EQ(deliveryOf("/pieces"), "");

    // HTTP/1.0 has no chunks: the body ends when the connection closes.
    Client old(server->port());
    ASSERT_TRUE(old.send("GET /pieces HTTP/1.0\r\nHost: test\r\n\r\n"));
    Answer plain = old.read(true);
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.headers.count("content-length"), 0u);
    EXPECT_EQ(plain.headers.count("transfer-encoding"), 0u);
    EXPECT_EQ(old.readThrough("never in the body"), "abcdef");
    EXPECT_TRUE(old.closedByServer());

    // Nothing of the answer went out before its end: a failure after the
    // first piece is answered as any other, and the connection serves on.
    Client failed(server->port());
    ASSERT_TRUE(failed.send(get("/pieces-then-boom")));
    Answer boom = failed.read();
    EXPECT_EQ(boom.status, 500);
    EXPECT_TRUE(boom.body.empty()) << boom.body;
    EXPECT_EQ(deliveryOf("/pieces-then-boom"), "");
    ASSERT_TRUE(failed.send(get("/hello?name=again")));
    EXPECT_EQ(failed.read().status, 200);
}

TEST_F(ServerTest, ALongStreamedAnswerNeverMakesItsWriterWaitForTheClient) {
    std::string expected;
    for (int i = 0; i < kLongPieces; ++i) {
        expected += longPiece(i);
    }
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "HTTP/1.1" : "HTTP/1.0");
        longWritten = {};
        auto written = longWritten.get_future();
        {
            std::lock_guard lock(deliveriesMutex);
            deliveries.clear();
        }
        Client client(server->port());
        ASSERT_TRUE(client.send(chunked ? get("/long") : "GET /long HTTP/1.0\r\nHost: test\r\n\r\n"));
        // The client reads nothing, yet the handler writes the whole answer
        // and lets go of its worker.
        ASSERT_EQ(written.wait_for(kPatience), std::future_status::ready) << "the writer waited for the client";
        {
            std::lock_guard lock(deliveriesMutex);
            EXPECT_TRUE(deliveries.empty()) << "reported delivered before the client read it";
        }

        Answer head = client.read(true);
        EXPECT_EQ(head.status, 200);
        const std::string rest = client.readThrough(chunked ? "\r\n0\r\n\r\n" : "never in the body");
        const std::string body = chunked ? dechunked(rest) : rest;
        ASSERT_EQ(body.size(), expected.size());
        EXPECT_TRUE(body == expected) << "the pieces came out of order";
        EXPECT_EQ(deliveryOf("/long"), "");
    }
}

// A writer of an answer sent as it is written that outruns its connection's
// loop (busy with another connection) waits for the loop with no more on its
// way than may wait in memory, rather than heap its pieces up where nothing
// counts them; it goes on once the loop takes them, and the answer comes
// whole.
TEST_F(ServerTest, AWriterFasterThanItsLoopWaitsForItWithLittleOnItsWay) {
    restart({.ioThreads = 1, .workerThreads = 4});
    Client reader(server->port());
    ASSERT_TRUE(reader.send(get("/outrun")));
    ASSERT_TRUE(eventually([&] { return outrunHanded == 1; }));
    Client holder(server->port());
    ASSERT_TRUE(holder.send(get("/hold-loop")));
    EXPECT_EQ(holder.read().body, "held");
    ASSERT_TRUE(eventually([&] { return loopHeld == 1; })) << "the delivery step never ran";

    // The loop takes nothing now: the writer hands over what may wait in
    // memory and then waits, however long it is given.
    releaseOnce(outrunGate, outrunReleasedOnce);
    constexpr int kMayWait = static_cast<int>(kAwaitedAnswerBytes / (64 * 1024));
    ASSERT_TRUE(eventually([&] { return outrunHanded >= 1 + kMayWait; }));
    // Once its writer is blocked, it has handed over all it will.
    ASSERT_TRUE(eventually([&] { return veltmark::testing::threadAsleep(outrunWriter); }));
    EXPECT_EQ(outrunHanded, 1 + kMayWait) << "the writer heaped pieces up on a loop that took none";

    releaseOnce(loopGate, loopReleasedOnce);
    std::string expected;
    for (int i = 0; i < kOutrunPieces; ++i) {
        expected += longPiece(i);
    }
    EXPECT_EQ(reader.read(true).status, 200);
    const std::string body = dechunked(reader.readThrough("\r\n0\r\n\r\n"));
    ASSERT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected) << "the pieces came out of order";
    EXPECT_EQ(outrunHanded, kOutrunPieces);
}

// However small an answer and wherever it is made, it is delivered (and its
// request's lines are written) once its last byte is out: the time its client
// took to take it counts in its request's time.
// A writer that paused is its own once it was called back: what it sends
// before its handler chain has returned never makes the chain take the
// answer for one left unfinished.
TEST_F(ServerTest, AWriterResumedBeforeItsChainReturnedEndsItsAnswerWhole) {
    Client c(server->port());
    ASSERT_TRUE(c.send(get("/live/resumed-early")));
    const Answer head = c.read(true);
    ASSERT_EQ(head.status, 200);
    ASSERT_EQ(head.headers.count("transfer-encoding"), 1u);
    const std::string raw = c.readThrough("\r\n0\r\n\r\n");
    ASSERT_TRUE(raw.ends_with("\r\n0\r\n\r\n")) << "the answer was cut: " << raw;
    EXPECT_EQ(dechunked(raw), "first,second,last");
    EXPECT_EQ(deliveryOf("/live/resumed-early"), std::optional<std::string>(""));
}

TEST_F(ServerTest, AnAnswerIsDeliveredOnceItsClientTookItsLastByte) {
    // Sockets that hold little, so that an answer far smaller than one that
    // may wait for its client in the spool still waits for it.
    ServerOptions smallBuffers = options;
    smallBuffers.sendBufferBytes = 8 * 1024;
    restart(smallBuffers);
    constexpr std::size_t kBytes = 200 * 1024;
    static_assert(kBytes < kAwaitedAnswerBytes);
    std::ofstream(dir / "page.bin", std::ios::binary) << patterned(kBytes);
    const std::string bytes = std::to_string(kBytes);
    struct Case {
        const char* what;
        std::string target;
        std::string path;
    };
    const Case cases[] = {
        {"a whole answer made on a worker", "/owned/whole?owner=shop&bytes=" + bytes, "/owned/whole"},
        {"a whole answer made on the connection's loop", "/near?bytes=" + bytes, "/near"},
        {"a file", "/download/page.bin", "/download/page.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client held(server->port(), 1);
        ASSERT_TRUE(held.send(get(c.target)));
        ASSERT_TRUE(held.answerCame());
        const auto heldFrom = std::chrono::steady_clock::now();
        // The client takes nothing more until another has been answered.
        Client other(server->port());
        ASSERT_TRUE(other.send(get("/hello")));
        EXPECT_EQ(other.read().status, 200);
        {
            std::lock_guard lock(deliveriesMutex);
            EXPECT_EQ(deliveredAfter.count(c.path), 0u) << "delivered before its client took it";
        }
        const auto heldFor = std::chrono::steady_clock::now() - heldFrom;
        const Answer answer = held.read();
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.body == patterned(kBytes)) << "the answer came damaged";
        EXPECT_EQ(deliveryOf(c.path), "");
        std::lock_guard lock(deliveriesMutex);
        EXPECT_GE(deliveredAfter[c.path], heldFor);
    }
}

// The spool in five shares' room: 40 MB, of which one business holds at most
// 8 MB.
class SpoolTest : public ServerTest {
protected:
    static constexpr std::size_t kMB = std::size_t{1} << 20;
    static constexpr std::size_t kShare = 8 * kMB;

    SpoolTest() {
        options.spoolBytes = 5 * kShare;
        options.spoolShareBytes = kShare;
    }

    /// An answer of `owner` under way to a client that reads nothing of it
    /// once its header has come.
    struct Unread {
        std::string kind; // "whole" or "stream"
        std::size_t bytes = 0;
        std::unique_ptr<Client> client;
    };
    /// `query` adds to the target's query (`&name=value`).
    Unread unread(const std::string& kind, const std::string& owner, std::size_t bytes, const std::string& query = {}) {
        Unread u{kind, bytes, std::make_unique<Client>(server->port(), 4096)};
        EXPECT_TRUE(u.client->send(target(kind, owner, bytes, query)));
        EXPECT_EQ(u.client->read(true).status, 200) << kind << " answer of " << owner;
        return u;
    }
    static std::string target(const std::string& kind, const std::string& owner, std::size_t bytes,
                              const std::string& query = {}) {
        return get("/owned/" + kind + "?owner=" + owner + "&bytes=" + std::to_string(bytes) + query);
    }

    /// Reads the rest of an answer whose header was read: true when it is
    /// whole and in order.
    static bool restIsWhole(Unread& u) {
        const std::string body = u.kind == "whole" ? u.client->take(u.bytes)
                                                   : dechunked(u.client->readThrough("\r\n0\r\n\r\n"));
        return body.size() == u.bytes && body == patterned(u.bytes);
    }

    /// The spool once no whole answer holds a reservation and no streamed
    /// answer is being written.
    SpoolUse settled() {
        SpoolUse use;
        eventually([&] {
            use = server->spoolUse();
            return use.reserved == 0 && use.writing == 0;
        });
        EXPECT_EQ(use.reserved, 0u);
        EXPECT_EQ(use.writing, 0u);
        return use;
    }
};

// More businesses than the spool has shares have large answers under way to
// clients that read nothing; each holds only what it really spooled, so
// another business is served whole, and every one of those answers is whole
// once its client reads it.
TEST_F(SpoolTest, AnswersUnderWayHoldOnlyWhatTheySpool) {
    std::vector<Unread> under;
    for (const char* owner : {"s1", "s2", "s3"}) {
        under.push_back(unread("stream", owner, 2 * kMB));
    }
    // Written whole, they count only what they hold.
    settled();
    for (const char* owner : {"w1", "w2", "w3"}) {
        under.push_back(unread("whole", owner, 6 * kMB));
    }
    const SpoolUse held = settled();
    EXPECT_GT(held.spooled, 6 * kMB) << "the clients took the answers: nothing tested";
    EXPECT_LE(held.committed, 3 * 2 * kMB + 3 * 6 * kMB);

    {
        Client other(server->port());
        ASSERT_TRUE(other.send(target("whole", "other", 6 * kMB)));
        const Answer a = other.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body == patterned(6 * kMB)) << a.body.size() << " bytes";
    }
    {
        Unread other{"stream", 2 * kMB, std::make_unique<Client>(server->port())};
        ASSERT_TRUE(other.client->send(target("stream", "other", 2 * kMB)));
        EXPECT_EQ(other.client->read(true).status, 200);
        EXPECT_TRUE(restIsWhole(other));
    }
    for (Unread& u : under) {
        EXPECT_TRUE(restIsWhole(u)) << "a " << u.kind << " answer was cut";
    }
    EXPECT_EQ(server->spoolUse().spooled, 0u);
}

// A business whose spooled bytes fill its share is answered 503 before the
// header of its next large answer, while another business is served whole
// and what is left of its own share still serves it.
TEST_F(SpoolTest, ABusinessWhoseShareIsFullIsAnswered503BeforeItsHeader) {
    Unread first = unread("whole", "hog", kShare);
    const SpoolUse held = settled();
    ASSERT_GT(held.spooled, 0u) << "the socket took the whole answer: nothing tested";

    {
        Client next(server->port());
        ASSERT_TRUE(next.send(target("whole", "hog", kShare)));
        Answer refused = next.read();
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.headers["retry-after"], "5");
        EXPECT_NE(refused.body.find(R"("code":"server_busy")"), std::string::npos) << refused.body;
        // Those waiting for the answer (the log lines) are told the status
        // it went out with, not the one its handler set.
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(deliveriesMutex);
            return std::find(deliveredStatuses.begin(), deliveredStatuses.end(),
                             std::pair<std::string, unsigned>("/owned/whole", 503)) != deliveredStatuses.end();
        })) << "the refusal was not delivered as a 503";
    }
    {
        Client other(server->port());
        ASSERT_TRUE(other.send(target("whole", "other", kShare)));
        const Answer a = other.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body == patterned(kShare)) << a.body.size() << " bytes";
    }
    // Exactly what is left of the hog's share fits.
    if (const std::uint64_t left = kShare - server->spoolUse().spooled; left > 256 * 1024) {
        Client more(server->port());
        ASSERT_TRUE(more.send(target("whole", "hog", left)));
        const Answer a = more.read();
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body == patterned(left)) << a.body.size() << " bytes";
    }
    EXPECT_TRUE(restIsWhole(first));
}

// A live answer whose client has taken all it was sent, and whose next piece
// finds the spool's room held by other businesses' unread answers within
// their shares, waits for that room keeping its connection, though nothing
// of it is on its way; it comes whole once the room comes back, and so do
// the others.
TEST_F(SpoolTest, ALiveAnswerWaitingForRoomOthersHoldKeepsItsConnection) {
    ServerOptions small = options;
    small.spoolBytes = 2 * kMB;
    small.spoolShareBytes = kMB;
    // The watch over each client's progress turns every 10 ms, and so holds
    // an answer's connection no longer than that once nothing of the answer
    // is on its way; no least rate is asked of the unread clients.
    small.rateGrace = std::chrono::milliseconds(80);
    small.minRateBytes = 0;
    restart(small);
    constexpr std::size_t kPiece = 512 * 1024;

    // The reader takes the first piece; its writer then waits for the test.
    Client reader(server->port());
    ASSERT_TRUE(reader.send(target("live", "reader", 4 * kMB, "&piece=" + std::to_string(kPiece) + "&gate=1")));
    const Answer head = reader.read(true);
    ASSERT_EQ(head.status, 200);
    ASSERT_EQ(head.headers.count("transfer-encoding"), 1u);
    const std::string first = reader.readThrough("\r\n");
    ASSERT_EQ(first, "80000\r\n");
    std::string body = reader.take(kPiece);
    ASSERT_EQ(body.size(), kPiece);

    // Two other businesses' answers, unread, fill the spool within their
    // shares: what is left is less than a piece of the reader's.
    std::vector<Unread> others;
    for (const char* owner : {"north", "south"}) {
        others.push_back(unread("live", owner, 4 * kMB, "&piece=65536"));
    }
    ASSERT_TRUE(eventually([&] {
        return livePauses.at("north") > 0 && livePauses.at("south") > 0 &&
               server->spoolUse().committed + kPiece > small.spoolBytes;
    })) << "the others never filled the spool: " << server->spoolUse().committed;

    releaseLive();
    ASSERT_TRUE(eventually([&] { return livePauses.at("reader") > 0; })) << "the reader's answer never waited";
    // Its connection stays while it waits; once one of the others goes, the
    // room comes back and the reader's answer comes whole.
    others.front().client.reset();
    const std::string rest = reader.readThrough("\r\n0\r\n\r\n");
    ASSERT_TRUE(rest.ends_with("\r\n0\r\n\r\n")) << "the reader's answer was cut, " << rest.size() << " bytes after its first piece";
    body += dechunked(std::string_view(rest).substr(2));
    EXPECT_EQ(body.size(), 4 * kMB);
    EXPECT_TRUE(body == patterned(4 * kMB)) << "the reader's answer came damaged";
    EXPECT_TRUE(restIsWhole(others.back())) << "the unread answer was cut";
}

TEST_F(ServerTest, HeadAndFiles) {
    Client c(server->port());
    ASSERT_TRUE(c.send(get("/download/app.txt")));
    Answer file = c.read();
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "file contents");
    EXPECT_EQ(file.headers["content-type"], "text/plain; charset=utf-8");

    ASSERT_TRUE(c.send("HEAD /download/app.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    Answer head = c.read(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-length"], "13");
    // Had a body followed the HEAD answer, this read would see it instead.
    ASSERT_TRUE(c.send(get("/download/missing.txt")));
    EXPECT_EQ(c.read().status, 404);
}

// A spool file holds on disk no more than the spool counts for it, however
// odd the sizes of what passes through it and however many times its room:
// what its client took goes back in whole blocks as soon as it is taken.
// Shown on a file written whole and charged, and on the file of a list sent
// as it is written, whose hold counts its pieces and, once they go to the
// file, room for the blocks at their ends.
TEST(SpoolFile, HoldsOnDiskNoMoreThanTheSpoolCounts) {
    for (const bool pieces : {false, true}) {
        SCOPED_TRACE(pieces ? "in pieces" : "written whole");
        auto spool = std::make_shared<SpoolShares>(64 << 20, 64 << 20);
        const std::shared_ptr<SpoolClaim> claim = spool->reserve("a", 0);
        ASSERT_TRUE(claim);
        SpoolFile file;
        if (!pieces) {
            file.chargeTo(claim);
        }
        const auto counted = [&] { return spool->use().spooled + spool->use().reserved; };
        std::deque<std::pair<std::uint64_t, std::size_t>> waiting;
        std::uint64_t passed = 0;
        std::uint64_t most = 0;
        const auto take = [&] {
            const auto [offset, size] = waiting.front();
            waiting.pop_front();
            file.taken(offset, size);
            if (pieces) {
                claim->give(size);
            }
            passed += size;
            most = std::max(most, file.allocated());
            EXPECT_LE(file.allocated(), counted()) << "after " << passed << " bytes went through";
        };
        for (int i = 0; i < 50; ++i) {
            const std::string bytes(3000 + 4099 * (i % 7) + 13 * i, 'x');
            if (pieces) {
                const std::uint64_t edges = i == 0 ? kSpoolEdgeBytes : 0;
                ASSERT_TRUE(claim->hold(bytes.size() + edges, edges));
            }
            waiting.emplace_back(file.append(bytes), bytes.size());
            EXPECT_LE(file.allocated(), counted());
            // The client is two pieces behind.
            while (waiting.size() > 2) {
                take();
            }
        }
        while (!waiting.empty()) {
            take();
        }
        EXPECT_GT(passed, 10 * most) << "the file held little of what went through it";
        EXPECT_LE(file.allocated(), kSpoolBlockBytes) << "all was taken";
    }
}

// The spool's accounts in bytes: each owner within its share, all within the
// whole, a streamed answer's owner counting its whole share while the answer
// is written, and every byte back once its hold is gone.
TEST(SpoolShares, CountBytesWithinEachShareAndTheWhole) {
    auto spool = std::make_shared<SpoolShares>(25, 10);
    auto committed = [&] { return spool->use().committed; };

    auto a = spool->reserve("a", 10);
    ASSERT_TRUE(a);
    EXPECT_FALSE(spool->reserve("a", 1)) << "past a's share";
    auto b = spool->reserve("b", 10);
    ASSERT_TRUE(b);
    EXPECT_FALSE(spool->reserve("c", 6)) << "past the whole";
    auto c = spool->reserve("c", 5);
    ASSERT_TRUE(c);

    // What a whole answer did not spool goes back.
    ASSERT_TRUE(a->take(4));
    a->unreserve();
    b->unreserve();
    EXPECT_EQ(committed(), 9u);
    EXPECT_EQ(spool->use().spooled, 4u);
    EXPECT_EQ(spool->use().reserved, 5u);

    // A streamed answer counts its owner's whole share while it is written:
    // it grows within that share whatever others take meanwhile.
    auto d = spool->stream("d", 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(committed(), 19u);
    EXPECT_FALSE(spool->stream("e", 1)) << "no room for e's whole share";
    EXPECT_TRUE(spool->reserve("e", 6));
    EXPECT_FALSE(spool->reserve("e", 7));
    ASSERT_TRUE(d->take(3));
    auto d2 = spool->reserve("d", 7);
    ASSERT_TRUE(d2) << "d's own share still has room";
    EXPECT_EQ(committed(), 19u);
    d2.reset();
    d->written();
    EXPECT_EQ(committed(), 12u);
    EXPECT_EQ(spool->use().writing, 0u);

    // Bytes the client took go back, and so does everything once held by none.
    d->give(2);
    EXPECT_EQ(committed(), 10u);
    EXPECT_FALSE(spool->stream("c", 6)) << "c's share has less than a streamed answer needs";
    EXPECT_TRUE(spool->stream("c", 5));
    a.reset();
    b.reset();
    c.reset();
    d.reset();
    const auto left = spool->use();
    EXPECT_EQ(left.committed, 0u);
    EXPECT_EQ(left.spooled + left.reserved, 0u);
    EXPECT_EQ(left.owners, 0u);
}

// Past its share, a list being written takes the room no one holds while a
// share stays free for others; a whole answer never passes the share. Lists
// of one owner written side by side may fill that room together: the one
// refused gives it back at once.
TEST(SpoolShares, AListBeingWrittenTakesTheIdleRoomBesideAShareKeptFree) {
    auto spool = std::make_shared<SpoolShares>(40, 10);
    auto list = spool->stream("a", 1);
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->take(10));
    EXPECT_TRUE(list->take(15)) << "idle room past the share";
    EXPECT_FALSE(spool->reserve("a", 1)) << "a whole answer past the share";
    auto next = spool->stream("a", 5);
    ASSERT_TRUE(next) << "a next list in the idle room";
    EXPECT_TRUE(next->take(5));
    EXPECT_FALSE(spool->stream("a", 1)) << "no idle room for a next list";
    auto other = spool->stream("b", 1);
    ASSERT_TRUE(other) << "the share kept free serves one who comes";
    EXPECT_TRUE(other->take(10));
    EXPECT_EQ(spool->use().committed, 40u);

    // The list refused gives back what it spooled in the same step, so that
    // the owner's other list goes on instead of being refused in turn.
    EXPECT_FALSE(list->take(1)) << "the last share is kept free";
    EXPECT_EQ(spool->use().spooled, 15u) << "the refused list's bytes went back";
    EXPECT_FALSE(list->take(1)) << "a refused list takes nothing more";
    EXPECT_TRUE(next->take(15)) << "the room the refused list held";
    list.reset();
    next->written();
    EXPECT_EQ(spool->use().committed, 30u);
}

// Those waiting for room in the spool are woken by what frees it, never by
// a clock: a list held back by others' answers once they give enough back, a
// newcomer within its share once room lent to others comes back, once an
// answer lent room stalls (it may give way now), or once nothing is lent any
// more; a waiter dropped is never called.
TEST(SpoolShares, ThoseWaitingForRoomAreWokenWhenItComes) {
    auto spool = std::make_shared<SpoolShares>(40, 10);
    int woken = 0;
    auto waiter = [&] { return std::make_shared<std::function<void()>>([&] { ++woken; }); };

    // A list past its share finds no idle room beside the share kept free.
    auto list = spool->reserve("a", 0);
    ASSERT_TRUE(list->hold(10));
    auto other = spool->reserve("b", 10);
    ASSERT_TRUE(other->take(10));
    other->unreserve();
    ASSERT_TRUE(list->hold(10));
    EXPECT_FALSE(list->hold(5));
    auto paused = waiter();
    list->whenRoom(5, paused);
    EXPECT_EQ(woken, 0);
    other->give(4);
    EXPECT_EQ(woken, 0) << "4 bytes freed of the 5 it needs";
    other->give(1);
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(list->hold(5));
    other->give(5);
    EXPECT_EQ(woken, 1) << "woken once";

    // A waiter with room already is called at once.
    list->give(10);
    list->whenRoom(1, paused);
    EXPECT_EQ(woken, 2);

    // A newcomer within its share waits while the lender's room is held by
    // an answer still read; it is woken when that answer stalls, and when
    // the room comes back.
    ASSERT_TRUE(list->hold(15)); // a holds 30 of 40, 20 past its share
    auto held = spool->reserve("c", 10);
    ASSERT_TRUE(held);
    auto newcomer = waiter();
    ASSERT_EQ(spool->roomForList("d", 1, newcomer), SpoolShares::Room::Later);
    list->yieldTo([] {});
    list->markUnread(true);
    EXPECT_EQ(woken, 3) << "the lender's answer stalled";
    EXPECT_EQ(spool->roomForList("d", 1), SpoolShares::Room::Now) << "the stalled answer would give way";
    list->markUnread(false);
    // Woken, it waits again with a wake of its own: the room its last one
    // was woken for is promised to it only while that wake is held.
    newcomer = waiter();
    ASSERT_EQ(spool->roomForList("d", 1, newcomer), SpoolShares::Room::Later);
    list->give(10);
    EXPECT_EQ(woken, 4) << "the lent room came back";

    // A dropped waiter is not called.
    auto full = spool->reserve("e", 10);
    ASSERT_TRUE(full);
    auto dropped = waiter();
    ASSERT_EQ(spool->roomForList("d", 1, dropped), SpoolShares::Room::Later);
    dropped.reset();
    list->give(20);
    EXPECT_EQ(woken, 4);
}

// A list refused room once its turn came waits only for the room its first
// pieces need, even where its owner's share is the whole spool. While it
// waits, and once woken until its first piece holds (its wake dropped), a
// list going out holds no more than its part of the spool (the spool divided
// among the lists going out and those waiting), unless its client took all
// it held, all but what it keeps for its file's ends; once none waits it
// holds as much as is free.
TEST(SpoolShares, ANewcomerWaitsForItsFirstPiecesAndListsGoingOutLeaveItsPart) {
    auto spool = std::make_shared<SpoolShares>(40, 40);
    int woken = 0;
    auto waiter = [&] { return std::make_shared<std::function<void()>>([&] { ++woken; }); };
    auto list = spool->reserve("a", 0);
    ASSERT_TRUE(list->hold(30));
    auto newcomer = waiter();
    EXPECT_EQ(spool->roomForList("b", 5, newcomer, SpoolShares::Refused::MayLookAtOnce), SpoolShares::Room::Now)
        << "10 bytes are free for a list that needs 5";

    ASSERT_TRUE(list->hold(8)); // 2 free
    ASSERT_EQ(spool->roomForList("b", 5, newcomer, SpoolShares::Refused::Waits), SpoolShares::Room::Later);
    EXPECT_FALSE(list->hold(1)) << "the list holds 38 of 40 beside a newcomer: its part is 20";
    list->give(10);
    EXPECT_EQ(woken, 1) << "12 bytes free: the newcomer's 5 came";
    EXPECT_FALSE(list->hold(10)) << "the room the newcomer was woken for was taken before its first piece";
    newcomer.reset();
    EXPECT_TRUE(list->hold(10)) << "no one waits: the list takes what is free";

    newcomer = waiter();
    ASSERT_EQ(spool->roomForList("b", 5, newcomer, SpoolShares::Refused::Waits), SpoolShares::Room::Later);
    list->give(38);
    EXPECT_EQ(woken, 2);
    newcomer.reset();
    auto another = spool->reserve("c", 0);
    ASSERT_TRUE(another->hold(36));
    newcomer = waiter();
    ASSERT_EQ(spool->roomForList("b", 5, newcomer, SpoolShares::Refused::Waits), SpoolShares::Room::Later);
    EXPECT_TRUE(list->hold(4)) << "a list whose client took all it held may hold a piece";

    // A list keeps the blocks at its file's ends until it ends: a client that
    // took all but those took all. (Held so, such a list paused for good
    // while a newcomer waited, and no wake came once the newcomer left.)
    list->give(4);
    another->give(36);
    newcomer.reset();
    ASSERT_TRUE(list->hold(3, 2));
    list->give(1);
    ASSERT_TRUE(another->hold(20));
    newcomer = waiter();
    ASSERT_EQ(spool->roomForList("b", 5, newcomer, SpoolShares::Refused::Waits), SpoolShares::Room::Later);
    EXPECT_TRUE(list->hold(12)) << "its part is 13, and it holds only what it keeps";
}

// A newcomer that goes (its first piece held, its wait over, its client
// gone) passes on the room it was woken for, and its part of the spool, at
// once: those waiting behind it are judged again then, not only at the next
// change of the spool.
TEST(SpoolShares, ANewcomerThatGoesPassesItsRoomOn) {
    auto spool = std::make_shared<SpoolShares>(60, 60);
    int first = 0;
    int second = 0;
    int paused = 0;
    auto list = spool->reserve("a", 0);
    ASSERT_TRUE(list->hold(30, 2));
    auto reader = spool->reserve("d", 0);
    ASSERT_TRUE(reader->hold(3));
    auto newcomer = spool->newcomerWake([&] { ++first; });
    ASSERT_EQ(spool->roomForList("b", 5, newcomer, SpoolShares::Refused::Waits), SpoolShares::Room::Later);
    list->give(1);
    ASSERT_EQ(first, 1) << "28 bytes free for a newcomer that needs 5";
    auto behind = spool->newcomerWake([&] { ++second; });
    ASSERT_EQ(spool->roomForList("c", 25, behind, SpoolShares::Refused::Waits), SpoolShares::Room::Later);
    reader->give(1);
    ASSERT_EQ(second, 0) << "29 bytes free, 5 of them promised";
    // A paused list that wants more than its part while either waits.
    ASSERT_FALSE(reader->hold(20));
    const auto pausedWakes = std::make_shared<std::function<void()>>([&] { ++paused; });
    reader->whenRoom(20, pausedWakes);
    newcomer.reset();
    EXPECT_EQ(second, 1) << "the room the first newcomer was woken for went with it";
    EXPECT_EQ(paused, 0) << "its part is 20 beside the newcomer that waits";
    behind.reset();
    EXPECT_EQ(paused, 1) << "no newcomer waits: the paused list's part is all that is free";
}

// Lists of one owner share its room: a paused list is woken once its next
// piece fits as its hold judges it, whatever its account held when it began
// to wait (here its owner's share is the whole spool, so the idle room past
// it never comes), and the room goes round the owner's waiting lists in the
// order they began to wait: one that held nothing is not passed by one that
// comes later, and a list gone passes its place on.
TEST(SpoolShares, AnOwnersPausedListsAreWokenInTurnAsTheirRoomComes) {
    auto spool = std::make_shared<SpoolShares>(10, 10);
    std::vector<char> order;
    auto waiter = [&](char name) { return std::make_shared<std::function<void()>>([&, name] { order.push_back(name); }); };
    auto reader = spool->reserve("a", 0);
    auto first = spool->reserve("a", 0);
    auto second = spool->reserve("a", 0);
    ASSERT_TRUE(reader->hold(6));
    ASSERT_TRUE(first->hold(2));
    ASSERT_TRUE(second->hold(2));
    first->give(2);
    second->give(2);

    // Both paused lists hold nothing; the reader's answer holds 6 of 10.
    ASSERT_FALSE(first->hold(5));
    auto firstWakes = waiter('1');
    first->whenRoom(5, firstWakes);
    ASSERT_FALSE(second->hold(5)) << "4 bytes free, and the first waits before it";
    auto secondWakes = waiter('2');
    second->whenRoom(5, secondWakes);
    EXPECT_TRUE(order.empty());

    reader->give(1);
    EXPECT_EQ(order, std::vector<char>({'1'})) << "5 bytes free: the first list's piece fits";
    EXPECT_FALSE(reader->hold(1)) << "the room is the first list's until it takes it";
    EXPECT_FALSE(second->hold(5)) << "the second waits behind the first";
    reader->give(5);
    EXPECT_EQ(order, std::vector<char>({'1', '2'})) << "room for both";
    EXPECT_TRUE(second->hold(5)) << "a list that came later may hold once those before it have room";
    EXPECT_TRUE(first->hold(5));
    EXPECT_EQ(spool->use().committed, 10u);

    // A list gone passes its place on to the one behind it.
    first->give(5);
    second->give(5);
    ASSERT_TRUE(reader->hold(8));
    auto thirdWakes = waiter('3');
    auto fourthWakes = waiter('4');
    first->whenRoom(5, thirdWakes);
    second->whenRoom(2, fourthWakes);
    EXPECT_EQ(order.size(), 2u) << "2 bytes free, and the first in line wants 5";
    first.reset();
    EXPECT_EQ(order, std::vector<char>({'1', '2', '4'}));
}

// A paused list woken lets its wake go as it goes for its turn: the room it
// was promised stays its own until its hold takes it, however much comes
// back meanwhile for the owner's lists behind it, and once it ends without
// taking it (its client left) that room passes on.
TEST(SpoolShares, AWokenListKeepsItsRoomUntilItsHoldTakesIt) {
    auto spool = std::make_shared<SpoolShares>(10, 10);
    std::vector<char> order;
    auto waiter = [&](char name) { return std::make_shared<std::function<void()>>([&, name] { order.push_back(name); }); };
    auto reader = spool->reserve("a", 0);
    auto first = spool->reserve("a", 0);
    auto second = spool->reserve("a", 0);
    auto third = spool->reserve("a", 0);
    ASSERT_TRUE(reader->hold(7));
    for (auto* list : {&first, &second, &third}) {
        ASSERT_TRUE((*list)->hold(1));
        (*list)->give(1);
    }
    ASSERT_FALSE(first->hold(5));
    auto firstWakes = waiter('1');
    first->whenRoom(5, firstWakes);
    ASSERT_FALSE(second->hold(4));
    auto secondWakes = waiter('2');
    second->whenRoom(4, secondWakes);
    ASSERT_FALSE(third->hold(1));
    auto thirdWakes = waiter('3');
    third->whenRoom(1, thirdWakes);

    reader->give(2);
    ASSERT_EQ(order, std::vector<char>({'1'})) << "5 bytes free: the first list's piece fits";
    firstWakes.reset(); // its wake ran: the list goes for its turn
    reader->give(1);
    EXPECT_EQ(order, std::vector<char>({'1'})) << "6 bytes free, 5 of them the first list's";
    EXPECT_FALSE(second->hold(4)) << "the second took the first list's room";
    EXPECT_FALSE(third->hold(1)) << "the third took the first list's room";
    EXPECT_TRUE(first->hold(5)) << "the first list lost the room it was woken for";

    // Woken in its turn, a list that ends without taking its room (its
    // client left) passes it on.
    reader->give(3);
    ASSERT_EQ(order, std::vector<char>({'1', '2'})) << "4 bytes free: the second list's piece fits";
    secondWakes.reset();
    reader->give(0);
    EXPECT_EQ(order, std::vector<char>({'1', '2'})) << "the third took the second list's room";
    second->leaveLine();
    EXPECT_EQ(order, std::vector<char>({'1', '2', '3'})) << "the room of a list that left went to no one";
}

// Past a grace, a header or body must arrive and an answer be taken at the
// least rate, measured over each window of the grace's length; the idle
// limits are held far off, so that only the rate can cut.
TEST_F(ServerTest, ABodyBelowTheLeastRateIsCutAndOneAboveItIsRead) {
    restart({.ioThreads = 2, .workerThreads = 4, .clientIdleLimit = 3600s, .answerIdleLimit = 3600s,
             .minRateBytes = 1024, .rateGrace = 500ms});
    Client trickling(server->port());
    ASSERT_TRUE(trickling.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n"));
    // About 100 KB/s, past the memory part of a body, against a byte every
    // 100 ms: three windows at least.
    constexpr std::size_t kPiece = 2048;
    constexpr int kPieces = 80;
    Client steady(server->port());
    ASSERT_TRUE(steady.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                            std::to_string(kPiece * kPieces) + "\r\n\r\n"));
    for (int i = 0; i < kPieces; ++i) {
        ASSERT_TRUE(steady.send(std::string(kPiece, 'a')));
        if (i % 5 == 0) {
            trickling.send("x"); // fails once the server has closed it
        }
        std::this_thread::sleep_for(20ms);
    }
    Answer read = steady.read();
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, R"({"bytes":)" + std::to_string(kPiece * kPieces) + "}");
    Answer cut = trickling.read();
    EXPECT_EQ(cut.status, 408);
    EXPECT_NE(cut.body.find("request_timeout"), std::string::npos) << cut.body;
}

// A reader's system tells of its reads in steps of up to its receive buffer,
// so an answer's window is long enough for a reader at the least rate to show
// one: the client that stops reading has a small buffer, and is cut well
// before its answer's idle limit.
TEST_F(ServerTest, AnAnswerWhoseClientStoppedReadingIsCutAndASteadyReaderGetsItWhole) {
    restart({.ioThreads = 2, .workerThreads = 4, .clientIdleLimit = 3600s, .answerIdleLimit = 3600s,
             .minRateBytes = 256 * 1024, .rateGrace = 500ms});
    Client stopped(server->port(), 8 * 1024);
    ASSERT_TRUE(stopped.send(get("/big")));
    // 64 KB every 10 ms at most: several MB a second, far above the rate.
    Client steady(server->port());
    steady.pace(10ms);
    ASSERT_TRUE(steady.send(get("/eight")));
    Answer whole = steady.read();
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), std::size_t{8} << 20);
    EXPECT_EQ(deliveryOf("/eight"), std::optional<std::string>(""));

    const auto cut = deliveryOf("/big");
    ASSERT_TRUE(cut.has_value()) << "the answer nobody read was never cut";
    // Cut by the least rate, long before the idle limit.
    EXPECT_EQ(cut->rfind("the client took nothing of the answer for ", 0), 0u) << *cut;
    EXPECT_EQ(cut->find("3600s"), std::string::npos) << *cut;
    EXPECT_TRUE(stopped.closedByServer());
}

// An upload of 16 MB that keeps coming, 4 KB every 5 ms, until finished:
// a transfer in progress that must never give way.
class SteadyUpload {
public:
    static constexpr std::size_t kBytes = 16'000'000;

    /// `firstBytes` of the body come with the header.
    SteadyUpload(unsigned short port, std::size_t firstBytes = 0) : m_client(port) {
        EXPECT_TRUE(m_client.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                                  std::to_string(kBytes) + "\r\n\r\n" + std::string(firstBytes, 'u')));
        m_sent = firstBytes;
        m_threads.start([this] {
            while (!m_stop && m_sent + kPiece < kBytes && m_client.send(std::string(kPiece, 'u'))) {
                m_sent += kPiece;
                std::this_thread::sleep_for(5ms);
            }
        });
    }

    /// Sends the rest at once: the whole body was read.
    void expectWhole() {
        m_stop = true;
        m_threads.join();
        ASSERT_TRUE(m_client.send(std::string(kBytes - m_sent, 'u')));
        EXPECT_EQ(m_client.read().body, R"({"bytes":)" + std::to_string(kBytes) + "}") << "the upload gave way";
    }

private:
    static constexpr std::size_t kPiece = 4096;
    Client m_client;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    veltmark::testing::TestThreads m_threads{[this] { m_stop = true; }};
};

// At the bound on connections the one that has made the least progress gives
// way: a body that stalled, or one arriving below the least rate long before
// it stalls, before a kept connection that has just been answered and an
// upload that keeps coming (its first 64 KB alone are more than the least
// rate asks of it for two minutes, however slowly the server's threads
// turn).
// - stalled: the least rate is off; the header limit closes a connection
//   that sends nothing, which tells the test that the body has made no
//   progress for longer than the stall (a quarter of the grace);
// - slow: nothing stalls within the test (the grace is an hour), and a body
//   is judged as soon as it is asked for.
TEST_F(ServerTest, AtTheBoundAStalledOrSlowBodyGivesWayAndAKeptConnectionAndAnUploadDoNot) {
    struct Case {
        const char* what;
        ServerOptions options;
        bool waitForTheStall;
    };
    for (const Case& c : {Case{"stalled",
                               {.ioThreads = 2, .workerThreads = 4, .clientIdleLimit = 3600s,
                                .answerIdleLimit = 3600s, .minRateBytes = 0, .rateGrace = 2s, .headerLimit = 1s,
                                .maxConnections = 3},
                               true},
                          Case{"slow",
                               {.ioThreads = 2, .workerThreads = 4, .clientIdleLimit = 3600s,
                                .answerIdleLimit = 3600s, .minRateBytes = 512, .rateGrace = 3600s,
                                .arrivalJudgedAfter = 0ms, .headerLimit = 3600s, .maxConnections = 3},
                               false}}) {
        SCOPED_TRACE(c.what);
        restart(c.options);
        SteadyUpload upload(server->port(), 64 * 1024);
        Client body(server->port());
        ASSERT_TRUE(body.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n"
                              "Expect: 100-continue\r\n\r\n"));
        ASSERT_NE(body.readThrough("\r\n\r\n").find("100 Continue"), std::string::npos);
        if (c.waitForTheStall) {
            Client silent(server->port());
            ASSERT_TRUE(silent.closedByServer());
        }
        Client kept(server->port());
        ASSERT_TRUE(answers(kept));

        Client newcomer(server->port());
        EXPECT_TRUE(answers(newcomer));
        EXPECT_TRUE(body.closedByServer()) << "the body stayed";
        EXPECT_TRUE(answers(kept)) << "the kept connection gave way";
        upload.expectWhole();
    }
}

// Under a flood of new connections, one whose request has begun to arrive is
// never chosen while an idle one is left, though it has waited longer. (The
// least rate is off: it is never judged slow.)
TEST_F(ServerTest, AtTheBoundARequestThatHasBegunToArriveIsNotChosen) {
    restart({.ioThreads = 2, .workerThreads = 4, .minRateBytes = 0, .rateGrace = 3600s, .headerLimit = 3600s,
             .maxConnections = 2});
    Client arriving(server->port());
    const std::string request = get("/hello");
    ASSERT_TRUE(arriving.send(request.substr(0, 10)));
    Client idle(server->port());
    ASSERT_TRUE(idle.send(get("/hello")));
    ASSERT_EQ(idle.read().status, 200);

    Client newcomer(server->port());
    ASSERT_TRUE(newcomer.send(get("/hello")));
    EXPECT_EQ(newcomer.read().status, 200);
    EXPECT_TRUE(idle.closedByServer()) << "the idle connection stayed";
    ASSERT_TRUE(arriving.send(request.substr(10)));
    EXPECT_EQ(arriving.read().status, 200) << "the request that had begun to arrive was cut";
}

// An answer whose client has long had no room for more gives way to a new
// connection long before it stalls, and an upload arriving at speed does
// not. The newcomer comes again until it is let in, which waits for the
// server to have seen the client's window shut.
TEST_F(ServerTest, AtTheBoundAnUnreadAnswerGivesWayBeforeItStalls) {
    restart({.ioThreads = 2, .workerThreads = 4, .clientIdleLimit = 3600s, .answerIdleLimit = 3600s,
             .minRateBytes = 512, .rateGrace = 3600s, .headerLimit = 3600s, .maxConnections = 2});
    SteadyUpload upload(server->port(), 64 * 1024);
    Client unread(server->port(), 8 * 1024);
    if (unread.serverWindow() == PeerWindow::Unknown) {
        GTEST_SKIP() << "this system does not tell a TCP peer's window";
    }
    ASSERT_TRUE(unread.send(get("/big")));
    // Its answer has begun: the connection is no longer one waiting for a
    // request, which would be chosen and then kept once its request was seen.
    ASSERT_NE(unread.readThrough("\r\n\r\n").find("200 OK"), std::string::npos);

    Answer answered;
    for (const auto start = std::chrono::steady_clock::now();
         answered.status == 0 && std::chrono::steady_clock::now() - start < kPatience;) {
        Client newcomer(server->port());
        if (newcomer.send(get("/hello"))) {
            answered = newcomer.read();
        }
        if (answered.status == 0) {
            std::this_thread::sleep_for(50ms); // closed at once: not seen yet
        }
    }
    EXPECT_EQ(answered.status, 200) << "no new connection was let in";
    const auto cut = deliveryOf("/big");
    ASSERT_TRUE(cut.has_value()) << "the unread answer stayed";
    EXPECT_FALSE(cut->empty());
    upload.expectWhole();
}

// A request refused before its body was read has the rest of its body read
// and dropped, so that a client that writes its whole body before it reads
// (as most do) sees the refusal rather than a broken pipe: once the answer
// has come, the client sends 1 MB in paced pieces, and then reads it. An
// answer that closes its connection otherwise lingers for nothing here, and
// the bounds of the drop are held far off, so that only the body's declared
// length ends it.
TEST_F(ServerTest, ARefusalReachesAClientThatSendsItsWholeBodyBeforeReading) {
    restart({.ioThreads = 2, .workerThreads = 4, .minRateBytes = 0, .rateGrace = 3600s, .lingerTime = 0ms,
             .refusedBodyTime = 3600s, .refusedBodySilence = 3600s, .bodySpoolBytes = 64 << 10});
    constexpr std::size_t kPiece = 64 << 10;
    constexpr int kPieces = 16;
    const std::string declared = "Content-Length: " + std::to_string(kPiece * kPieces) + "\r\n\r\n";
    const struct {
        const char* what;
        std::string header;
        bool chunked;
        int status;
        const char* code;
    } cases[] = {
        {"credentials", "POST /refused HTTP/1.1\r\nHost: t\r\n" + declared, false, 401, "unauthorized"},
        {"credentials, chunked", "POST /refused HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", true,
         401, "unauthorized"},
        {"a full body spool", "POST /echo-size HTTP/1.1\r\nHost: t\r\n" + declared, false, 503, "server_busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(server->port());
        ASSERT_TRUE(client.send(c.header));
        ASSERT_TRUE(client.answerCame());
        std::ostringstream size;
        size << std::hex << kPiece;
        for (int i = 0; i < kPieces; ++i) {
            const std::string piece = patterned(kPiece);
            ASSERT_TRUE(client.send(c.chunked ? size.str() + "\r\n" + piece + "\r\n" : piece))
                << "piece " << i << " was not taken";
            std::this_thread::sleep_for(20ms); // the pace of a slow link
        }
        if (c.chunked) {
            ASSERT_TRUE(client.send("0\r\n\r\n"));
        }
        Answer answer = client.read();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_NE(answer.body.find(c.code), std::string::npos) << answer.body;
        EXPECT_EQ(answer.headers["connection"], "close");
        if (!c.chunked) {
            EXPECT_TRUE(client.closedByServer());
        }
    }
}

// At the bound on connections a connection dropping a refused body gives way
// first: before one that waits for its first request longest, and one just
// answered. (Nothing stalls or is slow here, and the drop has no bound of
// its own within the test; the client sees the server's side end once it is
// dropping.)
TEST_F(ServerTest, AtTheBoundAConnectionDroppingARefusedBodyGivesWayFirst) {
    restart({.ioThreads = 2, .workerThreads = 4, .minRateBytes = 0, .rateGrace = 3600s, .refusedBodyTime = 3600s,
             .refusedBodySilence = 3600s, .headerLimit = 3600s, .maxConnections = 3});
    Client idle(server->port());
    Client refused(server->port());
    ASSERT_TRUE(refused.send("POST /refused HTTP/1.1\r\nHost: t\r\nContent-Length: 1000000\r\n\r\n"));
    ASSERT_EQ(refused.read().status, 401);
    ASSERT_TRUE(refused.closedByServer());
    Client kept(server->port());
    ASSERT_TRUE(answers(kept));

    Client newcomer(server->port());
    EXPECT_TRUE(answers(newcomer));
    EXPECT_TRUE(answers(idle)) << "the connection waiting for its request gave way";
    EXPECT_TRUE(answers(kept)) << "the kept connection gave way";
}

/// The header of a POST of `length` bytes to /echo-size that waits to be
/// asked for its body, of the sender `owner` (none: its address).
std::string awaitingBody(std::size_t length, std::string_view owner = {}) {
    return "POST /echo-size HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) +
           (owner.empty() ? std::string() : "\r\nX-Owner: " + std::string(owner)) +
           "\r\nExpect: 100-continue\r\n\r\n";
}

/// Whether the client was asked for its body (else it was answered).
bool askedForBody(Client& client) {
    return client.readThrough("\r\n\r\n").find("100 Continue") != std::string::npos;
}

// A body's rest waits in the body spool within room taken as its bytes come:
// a body whose first step finds none is answered 503 at once, a chunked one
// as it outgrows the room, and the room comes back with the body.
TEST_F(ServerTest, ABodyThatFindsTheBodySpoolFullIsAnswered503BeforeItIsRead) {
    restart({.ioThreads = 2, .workerThreads = 4, .bodySpoolBytes = 1 << 20});
    constexpr std::size_t kMemory = HeldBody::kMemoryBytes;
    constexpr std::size_t kHeld = 900 << 10;
    // The holder sends all but the last byte of its body: its room is what
    // came, all but the sixteenth kept free for another sender.
    Client holder(server->port());
    ASSERT_TRUE(holder.send(awaitingBody(kMemory + kHeld + 1)));
    ASSERT_TRUE(askedForBody(holder));
    ASSERT_TRUE(holder.send(std::string(kMemory + kHeld, 'h')));
    eventually([&] { return server->bodySpoolHeld() >= kHeld; });
    ASSERT_EQ(server->bodySpoolHeld(), kHeld + 1);

    Client refused(server->port());
    ASSERT_TRUE(refused.send(awaitingBody(kMemory + (200 << 10))));
    Answer busy = refused.read();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.headers["retry-after"], "5");
    EXPECT_NE(busy.body.find("server_busy"), std::string::npos) << busy.body;

    Client chunked(server->port());
    const std::size_t chunk = kMemory + (200 << 10);
    std::ostringstream size;
    size << std::hex << chunk;
    ASSERT_TRUE(chunked.send("POST /echo-size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + size.str() +
                             "\r\n" + std::string(chunk, 'c') + "\r\n"));
    EXPECT_EQ(chunked.read().status, 503);

    // A body that fits in memory needs no room.
    Client small(server->port());
    ASSERT_TRUE(small.send(post("/echo-size", std::string(1000, 's'))));
    EXPECT_EQ(small.read().status, 200);

    ASSERT_TRUE(holder.send("h"));
    EXPECT_EQ(holder.read().body, R"({"bytes":)" + std::to_string(kMemory + kHeld + 1) + "}");
    Client after(server->port());
    ASSERT_TRUE(after.send(post("/echo-size", std::string(kMemory + (200 << 10), 'a'))));
    EXPECT_EQ(after.read().status, 200) << "the room did not come back with the body";
}

// Bodies hold room only as their bytes come, each in its sender's account:
// one sender's many bodies that have barely begun leave room for another's;
// while another holds room, a sender past its share has its own next body
// refused; and a sender alone uses the room beyond its share.
TEST_F(ServerTest, BodiesHoldRoomAsTheyComeEachInItsSendersAccount) {
    router.setSenderAccount([](const Request& header) { return std::string(header.headers.get("X-Owner")); });
    // Shares of 256 KB: eight first steps pass one, a body of 200 KB fits one.
    restart({.ioThreads = 2, .workerThreads = 4, .bodySpoolBytes = 4 << 20});
    constexpr std::size_t kMemory = HeldBody::kMemoryBytes;
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<Client>(server->port()));
        ASSERT_TRUE(slow.back()->send(awaitingBody(kMemory + (900 << 10), "hog")));
        ASSERT_TRUE(askedForBody(*slow.back())) << "slow body " << i << " found no room";
        ASSERT_TRUE(slow.back()->send(std::string(1024, 'h')));
    }

    Client shop(server->port());
    ASSERT_TRUE(shop.send(awaitingBody(kMemory + (200 << 10), "shop")));
    ASSERT_TRUE(askedForBody(shop)) << "another sender's body found no room";
    Client more(server->port());
    ASSERT_TRUE(more.send(awaitingBody(kMemory + (200 << 10), "hog")));
    EXPECT_EQ(more.read().status, 503) << "a sender past its share took more while another holds room";
    ASSERT_TRUE(shop.send(std::string(kMemory + (200 << 10), 's')));
    EXPECT_EQ(shop.read().body, R"({"bytes":)" + std::to_string(kMemory + (200 << 10)) + "}");

    slow.clear();
    eventually([&] { return server->bodySpoolHeld() == 0; });
    Client alone(server->port());
    ASSERT_TRUE(alone.send(awaitingBody(kMemory + (900 << 10), "hog")));
    ASSERT_TRUE(askedForBody(alone));
    ASSERT_TRUE(alone.send(std::string(kMemory + (900 << 10), 'a')));
    EXPECT_EQ(alone.read().status, 200) << "a sender alone did not use the room beyond its share";
}

// An owner within its share takes whatever is free; past it, only while no
// other owner holds any and the reserve stays free.
TEST(BusinessAccounts, AnOwnerPastItsShareTakesMoreOnlyAloneAndLeavesTheReserve) {
    auto accounts = std::make_shared<BusinessAccounts>(1600, 100, 100);
    auto greedy = std::make_unique<AccountHold>(accounts, "greedy");
    EXPECT_TRUE(greedy->growTo(1400)) << "a sender alone uses what is idle";
    EXPECT_FALSE(greedy->growTo(1501)) << "past its share it leaves the reserve free";
    EXPECT_EQ(accounts->held("greedy"), 1400u);
    AccountHold other(accounts, "other");
    EXPECT_TRUE(other.growTo(100)) << "another finds its share";
    EXPECT_FALSE(other.growTo(101)) << "past its share while another holds some";
    EXPECT_FALSE(greedy->growTo(1401)) << "past its share while another holds some";
    EXPECT_EQ(accounts->held(), 1500u);
    greedy.reset();
    EXPECT_EQ(accounts->held(), 100u);
    EXPECT_EQ(accounts->held("greedy"), 0u);
    EXPECT_TRUE(other.growTo(1500));
}

// What an owner holds past its share is lent: another owner within its share
// that finds no room asks it back, from the lender's hold that grew longest
// ago, only what it lacks beyond what is on its way and never past the
// lender's share, and is woken as room comes back; an owner past its own
// share is refused its own.
TEST(BusinessAccounts, RoomLentPastAShareComesBackFromTheLenderWhenAnotherNeedsIt) {
    auto accounts = std::make_shared<BusinessAccounts>(400, 100, 100);
    std::vector<std::string> asked;
    std::map<std::string, std::unique_ptr<AccountHold>> lender;
    for (const char* name : {"first", "second", "third"}) {
        auto hold = std::make_unique<AccountHold>(accounts, "lender");
        hold->giveWayWith([&asked, name] { asked.emplace_back(name); });
        ASSERT_TRUE(hold->growTo(50)) << "a sender alone uses what is idle";
        lender.emplace(name, std::move(hold));
    }
    for (const char* name : {"third", "second", "first"}) {
        ASSERT_TRUE(lender[name]->growTo(100));
    }
    AccountHold other(accounts, "other");
    ASSERT_TRUE(other.growTo(100)) << "another finds its share";
    int woken = 0;
    auto wake = [&woken] { return std::make_shared<std::function<void()>>([&woken] { ++woken; }); };
    auto pastShare = wake();
    EXPECT_FALSE(other.growTo(101));
    EXPECT_EQ(other.awaitRoom(101, pastShare), Room::None) << "past its own share an owner is refused its own";
    EXPECT_TRUE(asked.empty());

    AccountHold a(accounts, "a");
    std::optional<AccountHold> b;
    b.emplace(accounts, "b");
    AccountHold c(accounts, "c");
    auto aWaits = wake();
    auto bWaits = wake();
    ASSERT_FALSE(a.growTo(100));
    EXPECT_EQ(a.awaitRoom(100, aWaits), Room::Coming);
    EXPECT_EQ(asked, std::vector<std::string>{"third"}) << "the hold that grew longest ago gives way first";
    ASSERT_FALSE(b->growTo(100));
    EXPECT_EQ(b->awaitRoom(100, bWaits), Room::Coming);
    EXPECT_EQ(asked.size(), 1u) << "room on its way is not asked for again";
    EXPECT_EQ(accounts->coming(), 100u);
    lender.erase("third");
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(accounts->coming(), 0u);
    EXPECT_TRUE(a.growTo(100));

    ASSERT_FALSE(b->growTo(100));
    EXPECT_EQ(b->awaitRoom(100, bWaits), Room::Coming);
    EXPECT_EQ(asked, (std::vector<std::string>{"third", "second"}));
    auto cWaits = wake();
    ASSERT_FALSE(c.growTo(100));
    EXPECT_EQ(c.awaitRoom(100, cWaits), Room::Coming) << "it waits for the room on its way";
    EXPECT_EQ(asked.size(), 2u) << "the lender was asked past its share";
    lender.erase("second");
    EXPECT_TRUE(b->growTo(100));
    ASSERT_FALSE(c.growTo(100));
    EXPECT_EQ(c.awaitRoom(100, cWaits), Room::None) << "a lender within its share keeps what it holds";
    EXPECT_EQ(accounts->held("lender"), 100u);
    b.reset();
    EXPECT_EQ(c.awaitRoom(100, cWaits), Room::Free) << "room freed meanwhile is taken at once";
    EXPECT_TRUE(c.growTo(100));
}

// Each owner's holdings of the answer spool and the body spool sit in one
// account, kept while it holds any of them; a resource's rules count only
// the owners holding some of it.
TEST(BusinessLedger, OneAccountPerOwnerHoldsWhatItTakesOfEachResource) {
    auto ledger = std::make_shared<BusinessLedger>();
    auto answers = std::make_shared<SpoolShares>(100, 10, ledger);
    auto bodies = makeBodySpool(1600, ledger);
    auto account = [&](const std::string& owner) -> std::optional<BusinessAccount> {
        std::lock_guard lock(ledger->mutex());
        const BusinessAccount* found = ledger->findLocked(owner);
        return found ? std::optional<BusinessAccount>(*found) : std::nullopt;
    };

    auto listing = answers->reserve("lister", 10);
    ASSERT_TRUE(listing);
    auto body = std::make_unique<AccountHold>(bodies, "sender");
    EXPECT_TRUE(body->growTo(1400)) << "alone in the body spool while another only spools an answer";
    auto claim = answers->reserve("sender", 10);
    ASSERT_TRUE(claim);
    ASSERT_TRUE(account("sender"));
    EXPECT_EQ(account("sender")->bodySpoolBytes, 1400u);
    EXPECT_EQ(account("sender")->answerSpool.bytes, 10u);

    claim.reset();
    ASSERT_TRUE(account("sender")) << "kept while its body holds some";
    EXPECT_EQ(account("sender")->answerSpool.holds, 0u);
    EXPECT_EQ(answers->use().owners, 1u);
    body.reset();
    EXPECT_FALSE(account("sender"));
    listing.reset();
    EXPECT_FALSE(account("lister"));
    EXPECT_EQ(answers->use().owners, 0u);
}

TEST(Server, ListenReportsErrors) {
    Router router;
    Server first(router);
    ASSERT_FALSE(first.listen("127.0.0.1", 0));
    Server second(router);
    EXPECT_TRUE(second.listen("127.0.0.1", first.port()));
    EXPECT_TRUE(second.listen("not-an-address", 0));
}

TEST(Server, RunReturnsAfterStop) {
    Router router;
    Server server(router);
    ASSERT_FALSE(server.listen("127.0.0.1", 0));
    auto result = std::async(std::launch::async, [&] { return server.run(); });
    // However the test ends, the server stops before its run is waited for.
    veltmark::testing::AtScopeEnd stopped([&] { server.stop(); });
    // Once it answers, it runs.
    Client client(server.port());
    ASSERT_TRUE(client.send(get("/")));
    EXPECT_EQ(client.read().status, 404);
    server.stop();
    ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

} // namespace
} // namespace veltmark::http
