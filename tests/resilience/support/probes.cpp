/*
 * Observes a running server from outside: through its database, raw sockets, the kernel's /proc
 * tables and the bytes of its answers. RawClient's reading methods share one buffer of bytes
 * received but not yet handed out, so they can follow one another on a connection. The list
 * helpers build on it: rawGet makes the request, readRest collects the answer, and ledgerRows or
 * listedIds decode it through wholeBody. stepReaders instead polls many connections at once and
 * receives from their descriptors directly, past that buffer.
 */
#include "tests/resilience/support/resilience.hpp"

#include "lib/core/json/json.hpp"
#include "lib/core/support/text.hpp"
#include "lib/core/testing/testing.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace veltmark::resilience {
namespace {

// Every table of the public schema with the count and md5 of its rows as
// text, in one statement (the table names come from the catalogue). An API
// key's last-use stamp is left out: the key guard sets it on every request
// before any handler runs.
constexpr std::string_view kFingerprint = R"sql(
SELECT t.table_name,
       (xpath('/row/f/text()',
              query_to_xml(format('SELECT count(*) || '':'' || coalesce(md5(string_agg((to_jsonb(r) - ''last_used_at'')::text, ''|'' ORDER BY (to_jsonb(r) - ''last_used_at'')::text)), '''') AS f FROM public.%I r',
                                  t.table_name), false, true, '')))[1]::text
FROM information_schema.tables t
WHERE t.table_schema = 'public' AND t.table_type = 'BASE TABLE'
ORDER BY t.table_name
)sql";

} // namespace

// Each value is "count:md5". The rows are sorted by their text before hashing, so their order in
// storage makes no difference, and an empty table gives "0:" because the aggregate over no rows is
// null and becomes an empty string.
std::map<std::string, std::string> fingerprint(db::Pool& pool) {
    std::map<std::string, std::string> out;
    db::Result rows = pool.exec(kFingerprint);
    for (const db::Row row : rows) {
        out[row.get<std::string>(0)] = row.get<std::string>(1);
    }
    return out;
}

// Walks `after`, so a table that `before` does not have counts as changed. The result is in table
// name order, as the map is.
std::vector<std::string> changedTables(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [table, print] : after) {
        auto it = before.find(table);
        if (it == before.end() || it->second != print) {
            changed.push_back(table);
        }
    }
    return changed;
}

// ---- RawClient --------------------------------------------------------------

RawClient::RawClient(int port) : RawClient(port, std::string()) {}

RawClient::RawClient(int port, const std::string& from) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            // errno is saved first because close may overwrite it. The descriptor must be closed
            // by hand here: a constructor that throws never gets its destructor run.
            const int err = errno;
            ::close(m_fd);
            throw std::runtime_error("bind " + from + ": " + std::strerror(err));
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(m_fd);
        throw std::runtime_error(std::string("connect: ") + std::strerror(err));
    }
    // Without this the kernel may hold back a small send until earlier bytes are acknowledged,
    // which would blur the timing of a client that dribbles its request.
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawClient::~RawClient() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Linux raises a value that is too small to its own minimum, so asking for 1 byte gives the
// smallest buffer. Setting a size also stops the kernel from growing the buffer by itself.
void RawClient::shrinkReceiveBuffer(int bytes) {
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void RawClient::setSendTimeout(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // The remainder goes into microseconds: 1500 ms becomes 1 s and 500000 us.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. One call may take only part of the bytes, hence the
        // loop; after a false result some of them may already have gone out.
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Tries the buffer before the socket, so an answer that an earlier read already brought in is
// returned at once, even with no time left. Bytes past the answer stay buffered for the next call,
// and so does a partial answer when this gives nothing.
std::optional<std::string> RawClient::readResponse(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::size_t end = m_buffer.find("\r\n\r\n"); end != std::string::npos) {
            std::size_t length = 0;
            std::string head = text::toLower(m_buffer.substr(0, end));
            if (std::size_t cl = head.find("\r\ncontent-length:"); cl != std::string::npos) {
                // 17 is the length of "\r\ncontent-length:"; strtoul skips the space after it. The
                // header was lowered first, so any spelling of the name matches. Without the field
                // the length stays 0 and the answer ends with its header.
                length = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
            }
            // The 4 is the blank line's "\r\n\r\n". With the header ending at offset 100 and a
            // length of 20, the answer is whole at 124 bytes.
            if (m_buffer.size() >= end + 4 + length) {
                std::string response = m_buffer.substr(0, end + 4 + length);
                m_buffer.erase(0, end + 4 + length);
                return response;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buf[16384];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

std::string RawClient::read(std::size_t bytes, std::chrono::milliseconds timeout, bool* ended) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out = std::move(m_buffer);
    // A moved-from string has an unspecified value, so it is emptied explicitly before it is used
    // again.
    m_buffer.clear();
    if (ended != nullptr) {
        *ended = false;
    }
    while (out.size() < bytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buf[65536];
        ssize_t n = ::recv(m_fd, buf, std::min(sizeof buf, bytes - out.size()), 0);
        // A receive error such as a reset counts as the end too; a timeout leaves `ended` false.
        if (n <= 0) {
            if (ended != nullptr) {
                *ended = true;
            }
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    // Only the buffered rest can be too long, since recv is capped at what is still wanted. With
    // 10 bytes buffered and 4 asked for, 4 are returned and 6 go back.
    if (out.size() > bytes) {
        m_buffer = out.substr(bytes);
        out.resize(bytes);
    }
    return out;
}

std::string RawClient::readSome(std::chrono::milliseconds timeout, bool* ended) {
    if (ended != nullptr) {
        *ended = false;
    }
    if (!m_buffer.empty()) {
        return std::exchange(m_buffer, std::string());
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // It looks at least once, however short the time: what has come is read.
    for (bool first = true;; first = false) {
        // Rounds up, so that a last fraction of a millisecond is still waited for as 1 ms rather
        // than cut to 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !first) {
            return {};
        }
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        char buf[65536];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (ended != nullptr) {
                *ended = true;
            }
            return {};
        }
        return std::string(buf, static_cast<std::size_t>(n));
    }
}

// The end of the stream shows only once everything before it has been received, so this has to
// read on through any pending answer. A reset counts as closed.
bool RawClient::closedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready <= 0) {
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        char buf[16384];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return true;
        }
        // Kept for the other reading methods, so that an answer sent before the close can still be
        // examined afterwards.
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

int heldConnections(int pid, int port, bool onlyRead) {
    // The inodes of the process's sockets ...
    std::set<std::string> inodes;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A descriptor may be closed between the listing and this call. That entry is then
        // skipped, and the scan goes on because increment sets `ec` anew. If the directory cannot
        // be opened at all, the loop never starts and the count is 0.
        std::string target = std::filesystem::read_symlink(it->path(), ec).native();
        if (!ec && target.starts_with("socket:[")) {
            // Drops the 8 characters of "socket:[" and the closing bracket: "socket:[12345]" has
            // 14 characters, so 5 are taken from offset 8, giving "12345".
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    // ... that are TCP sockets on the port, other than the listener (state 0A).
    int held = 0;
    char wanted[8];
    // The tables print ports as four upper-case hexadecimal digits: 8080 is "1F90".
    std::snprintf(wanted, sizeof wanted, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // "queues" is the send and receive queue, "tx:rx" in hexadecimal.
            const bool unread = queues.size() > 9 && queues.substr(9).find_first_not_of('0') != std::string::npos;
            // A local address reads like "0100007F:1F90", so its last four characters are the
            // port. Comparing the local column leaves out connections the process itself opened to
            // that port elsewhere, and the inode check leaves out the clients' sockets and those
            // of other processes.
            if (local.size() > 5 && local.substr(local.size() - 4) == wanted && state != "0A" &&
                inodes.count(inode) != 0 && !(onlyRead && unread)) {
                ++held;
            }
        }
    }
    return held;
}

std::uint64_t unsentToClient(const RawClient& client, int serverPort) {
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&own), &size) != 0) {
        return 0;
    }
    // On loopback both ends of the connection have a row in the table. The server's row is wanted,
    // so its port is looked for in the local column and the client's own port in the remote one.
    char local[8];
    char remote[8];
    std::snprintf(local, sizeof local, "%04X", serverPort);
    std::snprintf(remote, sizeof remote, "%04X", ntohs(own.sin_port));
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues;
        fields >> slot >> from >> to >> state >> queues;
        // "queues" is the send and receive queue, "tx:rx" in hexadecimal.
        if (from.ends_with(std::string(":") + local) && to.ends_with(std::string(":") + remote) &&
            queues.size() > 9) {
            // The first 8 digits are the send queue: "0000FA00" gives 64000.
            return std::stoull(queues.substr(0, 8), nullptr, 16);
        }
    }
    // No matching row gives 0 as well, so 0 does not prove that the connection still exists.
    return 0;
}

// The code sits at offsets 9 to 11, which is why at least 12 characters are needed. A shorter
// start of an answer gives 0, so callers can pass whatever has arrived so far.
int statusOf(std::string_view raw) {
    // "HTTP/1.1 200 OK"
    if (raw.size() < 12 || !raw.starts_with("HTTP/1.")) {
        return 0;
    }
    return std::atoi(std::string(raw.substr(9, 3)).c_str());
}

// ---- Latencies --------------------------------------------------------------

void Latencies::add(std::chrono::steady_clock::duration d) {
    const double ms = std::chrono::duration<double, std::milli>(d).count();
    std::lock_guard lock(m_mutex);
    m_ms.push_back(ms);
}

std::size_t Latencies::count() const {
    std::lock_guard lock(m_mutex);
    return m_ms.size();
}

// Sorts a copy under the lock, so other threads' add calls wait meanwhile and the samples keep
// their order of arrival. Without samples the result is 0.
double Latencies::percentile(double p) const {
    std::lock_guard lock(m_mutex);
    if (m_ms.empty()) {
        return 0;
    }
    std::vector<double> sorted = m_ms;
    std::sort(sorted.begin(), sorted.end());
    // Takes the nearest rank, which is always a measured value and never an interpolated one. With
    // 10 samples, p = 95 gives ceil(9.5) = 10 and so index 9, the largest; p = 50 gives index 4.
    // Rank 0 is raised to the first sample, and a rank past the end is held at the last.
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// ---- Error envelope ---------------------------------------------------------

namespace {

// A missing field, a value of another type and a body that does not parse all give an empty
// string, so a test can compare the result directly without handling exceptions.
std::string envelopeField(const testing::HttpResponse& res, std::string_view field) {
    try {
        json::Value v = res.json();
        const auto* error = v.is_object() ? v.get_object().if_contains("error") : nullptr;
        if (error == nullptr || !error->is_object()) {
            return {};
        }
        const auto* value = error->get_object().if_contains(field);
        if (value == nullptr || !value->is_string()) {
            return {};
        }
        return std::string(value->get_string());
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::string errorCode(const testing::HttpResponse& res) {
    return envelopeField(res, "code");
}

std::string errorMessage(const testing::HttpResponse& res) {
    return envelopeField(res, "message");
}

std::string seedLargeSale(db::Pool& pool, const std::string& businessId) {
    const auto sale = pool.exec("INSERT INTO sales (business_id, receipt_number, total_amount) "
                                "VALUES ($1, 'RCP-LARGE', 1) RETURNING id::text",
                                {businessId});
    const std::string saleId = sale[0].get<std::string>(0);
    // One statement makes all the lines on the database side, so the 16 MB of names never travel
    // from the test. `position` runs from 1 to 1000.
    pool.exec("INSERT INTO sale_items (business_id, sale_id, item_name, quantity, unit_price, line_total, position) "
              "SELECT $1, $2, 'Line ' || g || ' ' || repeat('x', 16000), 1, 1, 1, g FROM generate_series(1, 1000) g",
              {businessId, saleId});
    return saleId;
}

void seedLedger(db::Pool& pool, const std::string& businessId, int rows) {
    // The values follow from the row number g alone, so each run seeds the same data: g = 42 gives
    // FIN-000042, 42 days after 2024-01-01 and an amount of 52. Dates start over every 1095 rows.
    // A second call for the same business begins at FIN-000001 again, and the padding to 6 digits
    // keeps numbers distinct up to 999999 rows.
    pool.exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, "
              "category, counterparty, account, reference, description, amount, status, source) "
              "SELECT $1, 'FIN-' || lpad(g::text, 6, '0'), DATE '2024-01-01' + (g % 1095), 'Income', "
              "'Sales Revenue', 'Party ' || g, 'Cash', 'REF-' || g, 'Ledger entry ' || g, 10 + g % 5000, "
              "'Pending', 'manual' FROM generate_series(1, $2::int) g",
              {businessId, rows});
}

namespace {

/// The body of a whole 200 answer, chunked (with its closing chunk) or
/// (`chunked` false) ending with the connection; none otherwise.
std::optional<std::string> wholeBody(std::string_view raw, bool chunked) {
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (statusOf(raw) != 200 || headEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = raw.substr(headEnd + 4);
    if (!chunked) {
        // Without chunks nothing here marks the end, so a body that was cut short is passed on as
        // it is, and it is left to the parser to reject it.
        return std::string(rest);
    }
    std::string body;
    for (;;) {
        const std::size_t lineEnd = rest.find("\r\n");
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        // The size line is hexadecimal: "1F" announces 31 bytes.
        const std::size_t size = std::stoul(std::string(rest.substr(0, lineEnd)), nullptr, 16);
        if (size == 0) {
            return body;
        }
        // The chunk needs its size line, a CRLF, its data and another CRLF. For "5\r\nhello\r\n"
        // that is 1 + 2 + 5 + 2 = 10 bytes; with fewer, the answer was cut off inside the chunk.
        if (rest.size() < lineEnd + 2 + size + 2) {
            return std::nullopt;
        }
        body.append(rest.substr(lineEnd + 2, size));
        rest.remove_prefix(lineEnd + 2 + size + 2);
    }
}

} // namespace

long ledgerRows(std::string_view raw, bool chunked) {
    const std::optional<std::string> body = wholeBody(raw, chunked);
    if (!body) {
        return -1;
    }
    try {
        // Truncated JSON, a missing "transactions" and a value that is not an array all throw, and
        // so end up as -1. An empty list gives 0, which keeps it apart from a failure.
        return static_cast<long>(json::parse(*body).at("transactions").as_array().size());
    } catch (const std::exception&) {
        return -1;
    }
}

std::vector<std::string> listedIds(std::string_view raw, std::string_view key) {
    const std::optional<std::string> body = wholeBody(raw, true);
    if (!body) {
        return {};
    }
    std::vector<std::string> ids;
    // From here on the answer is known to be complete, so a body of the wrong shape throws instead
    // of passing for an empty list.
    const json::Value parsed = json::parse(*body);
    if (!parsed.is_object()) {
        throw std::runtime_error("a whole answer that is not a JSON object: " + body->substr(0, 300));
    }
    for (const json::Value& row : parsed.at(key).as_array()) {
        ids.emplace_back(row.at("id").as_string());
    }
    return ids;
}

// Names and values are written as given, without escaping. The last CRLF is the blank line that
// ends the header; the server waits for more without it.
std::string rawGet(const std::string& path, const std::map<std::string, std::string>& headers) {
    std::string out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "\r\n";
}

std::string readRest(RawClient& client, bool chunked, bool& ended) {
    std::string raw;
    ended = false;
    // The CRLF in front of the 0 matters: a size line such as "10" also ends in a 0 and must not
    // be taken for the closing chunk.
    while (!ended && !(chunked && raw.ends_with("\r\n0\r\n\r\n"))) {
        const std::string more = client.readSome(testing::kEventLimit, &ended);
        // The time limit applies to each wait, not to the whole answer, so a slow answer may take
        // longer in total as long as bytes keep coming.
        if (more.empty() && !ended) {
            break;
        }
        raw += more;
    }
    return raw;
}

// `stepBytes` must be above 0, since a receive into an empty buffer returns 0 and would look like
// the end of the stream. `askAgain` must not add or remove readers, because the step holds
// pointers into the vector.
bool stepReaders(std::vector<ListReader>& readers, std::chrono::milliseconds patience, std::size_t stepBytes,
                 const std::function<void(ListReader&)>& askAgain) {
    std::vector<pollfd> fds;
    // Runs parallel to `fds`: ended readers are left out, so an index there is not an index into
    // `readers`.
    std::vector<ListReader*> of;
    for (ListReader& reader : readers) {
        if (!reader.ended) {
            fds.push_back(pollfd{reader.client->fd(), POLLIN, 0});
            of.push_back(&reader);
        }
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), static_cast<int>(patience.count())) <= 0) {
        return false;
    }
    std::vector<char> buffer(stepBytes);
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        ListReader& reader = *of[i];
        // MSG_DONTWAIT keeps one reader from blocking the step for the others if its bytes are not
        // there after all. Such a reader, or an interrupted call, is simply left for the next
        // step.
        const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            reader.raw.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // Neither `raw` nor the connection is renewed here, so `askAgain` has to do both; a
            // leftover 503 would otherwise be found again at the next end of stream.
            if (statusOf(reader.raw) == 503) {
                ++reader.refused;
                askAgain(reader);
            } else {
                reader.ended = true;
            }
        }
    }
    return true;
}

} // namespace veltmark::resilience
