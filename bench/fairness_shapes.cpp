// The fairness figures of ordinary clients beside others, each on a server
// of its own, bounded in count and time (run by bench/fairness_bench.cpp):
// - refused-upload: 10 uploads of 1 MB at 64 KB/s with a made-up, an
//   expired or a signed-out session (stock imports and till sales), each
//   client reading its answer only once it has sent all: how many see the
//   401;
// - business-lists: one business's 8 ledger lists of 60,000 rows at once,
//   each read at 2 MB/s, with `spool_share_megabytes: 64`: how many 200s
//   were cut, each list parsed and its rows counted;
// - body-spool-share: another business's 2 MB import beside one business's
//   460 slow uploads (bodies declaring 16 MB or 200 KB, sent at 700 to
//   1,024 B/s) from 20 addresses, at the defaults and with
//   `body_spool_megabytes: 128`: the import's statuses;
// - waiting-ledgers: 30 businesses' ledgers of 200,000 rows asked at once,
//   each from an address of its own: for each 503, the time its access and
//   profile lines give against its wait as the client saw it;
// - lent-body-spool: one business alone sends 128 imports declaring 16 MB,
//   15.5 MB of each at once and the rest trickled, holding most of the body
//   spool; then twelve other businesses each send a 15 MB import at 2 MB/s:
//   their statuses and times, and what became of the first's uploads;
// - lent-spool: one business's 20 ledger lists of 200,000 rows unread, holding
//   what the answer spool may lend past its share (`spool_megabytes: 1024`,
//   `spool_share_megabytes: 128`), then three other businesses' ledgers of
//   200,000 rows asked at once and read whole: their statuses, whether each
//   came whole, and their times;
// - list-first-byte: a ledger of 200,000 rows asked by 1 and by 8 clients at
//   once, against PostgreSQL's `COPY (<the list's own statement>) TO STDOUT`
//   read by libpq, round by round with the sides taking turns to go first:
//   the medians of the first byte (the answer's, COPY's first row) and of the
//   whole time, and their ratios;
// - interleaved-first-byte: a ledger of 60,000 rows whose rows lie between
//   another business's 60,000 (written in turns), read by one client at full
//   speed, against `COPY (<the list's own statement>) TO STDOUT` and a cursor
//   over it (a read-only transaction, DECLARE, FETCH 128, then FETCH 1024
//   until none are left), 9 rounds with the three taking turns to go first:
//   the medians of the first byte (the answer's, COPY's first row, the
//   cursor's first FETCH) and of the whole time, and the first byte's share
//   of the whole;
// - interleaved-ledgers: six readers at full speed, three for each of two
//   businesses' interleaved ledgers of 60,000 rows, each asking again as
//   soon as its last list has come, on a small answer spool
//   (`spool_megabytes: 8`, `spool_share_megabytes: 4`), for 60 s, beside a
//   third business's till (one sale after another on a kept connection) and
//   one-row commits one after another on a database connection of their
//   own: the lists whole, cut (a 200 without its closing chunk, or not whole
//   JSON with every row) and answered 503 before their header, any other
//   answer, the sales made and failed, how often the server held a moment
//   for a paused list (its keepers' connections in a transaction, sampled),
//   and the server's log lines of failures, recoveries and moments;
// - leaving-reader: a client that asks for one of those interleaved ledgers,
//   takes its first 16 KB and closes its connection, 9 rounds
//   (`FAIRNESS_BENCH_LEAVING_ROUNDS`), each after the same list read whole
//   at full speed: the time from the close until no connection of the
//   server's is in a transaction any more (sampled from pg_stat_activity as
//   fast as it answers), against the whole list's time, and how the server
//   logged the leaving.

#include "bench/fairness_support.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/support/text.hpp"
#include "lib/finance/api/repository.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <latch>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace veltmark::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// A POST's head on the wire, with the headers.
std::string postHead(const std::string& path, const std::map<std::string, std::string>& headers,
                     std::size_t length) {
    std::string out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

/// A JSON body of `length` bytes: one list under the key, of blanks.
std::string blankBody(const std::string& key, std::size_t length) {
    std::string body = "{\"" + key + "\":[";
    const std::size_t tail = 2;
    body.append(length - body.size() - tail, ' ');
    return body + "]}";
}

/// The status of the answer whose first bytes are given, 0 when there are
/// too few.
int statusOf(std::string_view head) {
    return head.size() >= 12 && head.rfind("HTTP/1.", 0) == 0 ? std::atoi(std::string(head.substr(9, 3)).c_str()) : 0;
}

/// What became of an upload whose client is still connected by `fd`:
/// "answered <status>", "closed", "still sending" or "reset".
std::string uploadState(int fd) {
    char buf[12];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    return n > 0    ? fmt::format("answered {}", statusOf(std::string_view(buf, static_cast<std::size_t>(n))))
           : n == 0 ? std::string("closed")
           : errno == EAGAIN || errno == EWOULDBLOCK ? std::string("still sending")
                                                      : std::string("reset");
}

/// "broken pipe x4; 401 x6": how many there were of each.
std::string countText(const std::map<std::string, int>& counts) {
    std::string text;
    for (const auto& [what, count] : counts) {
        text += fmt::format("{}{} x{}", text.empty() ? "" : "; ", what, count);
    }
    return text;
}

/// The milliseconds of a logged duration ("10.07s", "15ms", "1m2.5s",
/// "0s"); nothing when it is not one.
std::optional<double> durationMs(std::string_view text) {
    double total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
            ++end;
        }
        if (end == i) {
            return std::nullopt;
        }
        const double value = std::strtod(std::string(text.substr(i, end - i)).c_str(), nullptr);
        const std::string_view rest = text.substr(end);
        if (rest.rfind("ms", 0) == 0) {
            total += value;
            i = end + 2;
        } else if (rest.rfind("h", 0) == 0 || rest.rfind("m", 0) == 0 || rest.rfind("s", 0) == 0) {
            total += value * (rest[0] == 'h' ? 3600000 : rest[0] == 'm' ? 60000 : 1000);
            i = end + 1;
        } else {
            return std::nullopt;
        }
    }
    return total;
}

} // namespace

void figureRefusedUpload(const testing::TestDatabase& database, db::Pool& pool) {
    constexpr int kUploads = 10;
    constexpr std::size_t kBody = 1000000;
    constexpr double kRate = 64 * 1024;
    auto server = startServer(database.url());
    auto expired = authtest::createOwner(pool, "refused-expired@example.com", "Expired Shop");
    auto signedOut = authtest::createOwner(pool, "refused-out@example.com", "Signed Out Shop");
    pool.exec("UPDATE sessions SET expires_at = now() - interval '1 minute' WHERE token_hash = $1",
              {authtest::digest(expired.token)});
    pool.exec("UPDATE sessions SET revoked_at = now() WHERE token_hash = $1", {authtest::digest(signedOut.token)});
    // A made-up session, an expired one and a signed-out one.
    const authtest::SignedInOwner sessions[] = {
        {expired.user, expired.businessId, fmt::format("made-up-session-{}", ::getpid())}, expired, signedOut};
    const std::pair<const char*, const char*> routes[] = {{"/api/stock/import", "rows"}, {"/api/pos/sales", "items"}};

    struct Upload {
        int fd = -1;
        std::string request;
        std::size_t head = 0; // of the request's bytes
        std::string answer;
        std::size_t sent = 0;
        std::string outcome; // set once it is known
        double sentAfter = 0;
        double failedAfter = 0;
    };
    std::vector<Upload> uploads(kUploads);
    for (int i = 0; i < kUploads; ++i) {
        const authtest::SignedInOwner& owner = sessions[i % 3];
        const auto& [path, key] = routes[i % 2];
        Upload& u = uploads[static_cast<std::size_t>(i)];
        u.request = postHead(path, owner.headers(), kBody) + blankBody(key, kBody);
        u.head = u.request.size() - kBody;
        u.fd = connectFrom(2 + i, server->port());
        if (u.fd < 0) {
            u.outcome = "could not connect";
        }
    }
    // Paced at the rate, the head at once; each reads only once all is
    // sent. At most 90 s in all.
    const auto start = Clock::now();
    for (bool open = true; open && secondsSince(start) < 90;) {
        open = false;
        const auto body = static_cast<std::size_t>(kRate * secondsSince(start));
        for (Upload& u : uploads) {
            if (!u.outcome.empty()) {
                continue;
            }
            open = true;
            if (u.sent < u.request.size()) {
                const std::string_view now(u.request.data(), std::min(u.head + body, u.request.size()));
                if (!sendSome(u.fd, now, u.sent)) {
                    u.outcome = fmt::format("{} while sending", std::strerror(errno));
                    u.failedAfter = secondsSince(start);
                } else if (u.sent == u.request.size()) {
                    u.sentAfter = secondsSince(start);
                }
                continue;
            }
            char buf[4096];
            const ssize_t n = ::recv(u.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                u.answer.append(buf, static_cast<std::size_t>(n));
            }
            if (const int status = statusOf(u.answer); status != 0) {
                u.outcome = std::to_string(status);
            } else if (n == 0) {
                u.outcome = "closed without an answer";
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                u.outcome = fmt::format("{} while reading", std::strerror(errno));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::map<std::string, int> outcomes;
    std::vector<double> sendTimes;
    std::vector<double> failTimes;
    std::vector<double> failKb;
    for (Upload& u : uploads) {
        ++outcomes[u.outcome.empty() ? "no answer within 90 s" : u.outcome];
        if (u.sentAfter > 0) {
            sendTimes.push_back(u.sentAfter);
        }
        if (u.failedAfter > 0) {
            failTimes.push_back(u.failedAfter);
            failKb.push_back(static_cast<double>(u.sent - std::min(u.sent, u.head)) / 1000);
        }
        if (u.fd >= 0) {
            ::close(u.fd);
        }
    }
    fmt::print("FIGURE refused-upload: {} refused uploads of {} bytes at 64 KB/s (made-up, expired and signed-out "
               "sessions; POST /api/stock/import and /api/pos/sales), each client reading once it has sent all: "
               "{} of {} saw the 401; sent whole by {} (in {:.1f} to {:.1f} s), failed while sending {} (after {:.1f} "
               "to {:.1f} s, {:.0f} to {:.0f} KB of the body); outcomes: {} (target: {} of {})\n",
               kUploads, kBody, outcomes["401"], kUploads, sendTimes.size(), percentile(sendTimes, 0),
               percentile(sendTimes, 1), failTimes.size(), percentile(failTimes, 0), percentile(failTimes, 1),
               percentile(failKb, 0), percentile(failKb, 1), countText(outcomes), kUploads, kUploads);
    std::fflush(stdout);
}

void figureBusinessLists(const testing::TestDatabase& database, db::Pool& pool) {
    constexpr int kLists = 8;
    constexpr long kRate = 2000000;
    const int rows = envInt("FAIRNESS_BENCH_LIST_ROWS", 60000);
    auto owner = authtest::createOwner(pool, "lists@example.com", "Lists Shop");
    seedLedger(pool, owner.businessId, rows);
    pool.exec("VACUUM ANALYZE finance_transactions");
    auto server = startServer(database.url(), "server:\n  spool_share_megabytes: 64\n");
    const std::string url = server->baseUrl() + "/api/finance/transactions";

    struct Read {
        long status = 0;
        CURLcode code = CURLE_OK;
        std::string body;
        double seconds = 0;
        std::size_t rows = 0;
        bool whole = false;
    };
    const auto read = [&](long rate) {
        Read out;
        const auto start = Clock::now();
        CURL* curl = curl_easy_init();
        curl_slist* list = curlHeaders(owner.headers());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* to) {
            static_cast<std::string*>(to)->append(data, size * n);
            return size * n;
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
        curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(rate));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 180000L);
        out.code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        out.seconds = secondsSince(start);
        if (out.status == 200) {
            try {
                out.rows = json::parse(out.body).at("transactions").as_array().size();
            } catch (const std::exception&) {
            }
            out.whole = out.code == CURLE_OK && out.rows == static_cast<std::size_t>(rows);
        }
        return out;
    };
    const Read alone = read(0);
    std::vector<Read> reads(kLists);
    std::vector<std::thread> threads;
    std::latch ready(kLists);
    for (int i = 0; i < kLists; ++i) {
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            reads[static_cast<std::size_t>(i)] = read(kRate);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::map<long, int> statuses;
    int cut = 0;
    std::string each;
    for (const Read& r : reads) {
        ++statuses[r.status];
        cut += r.status == 200 && !r.whole ? 1 : 0;
        each += fmt::format("{}{} {:.1f} MB {} rows in {:.1f} s{}", each.empty() ? "" : "; ", r.status,
                            static_cast<double>(r.body.size()) / 1e6, r.rows, r.seconds,
                            r.status != 200 ? ""
                            : r.whole       ? " whole"
                                            : fmt::format(" CUT ({})", curl_easy_strerror(r.code)));
    }
    fmt::print("FIGURE business-lists: one business's {} ledger lists of {} rows ({:.1f} MB alone, status {}, {} rows) "
               "at once, each read at 2 MB/s, spool_share_megabytes 64: statuses {}, {} answered 200 and cut "
               "(target: none cut, each 200 whole); each: {}\n",
               kLists, rows, static_cast<double>(alone.body.size()) / 1e6, alone.status, alone.rows,
               statusText(statuses), cut, each);
    std::fflush(stdout);
}

void figureBodySpoolShare(const testing::TestDatabase& database, db::Pool& pool, int seconds) {
    constexpr int kAddresses = 20;
    struct Run {
        const char* settings;
        int big;   // bodies declaring 16 MB (imports) from each address
        int small; // bodies declaring 200 KB (sales) from each address
    };
    int runNumber = 0;
    for (const Run run : {Run{"", 7, 16}, Run{"server:\n  body_spool_megabytes: 128\n", 3, 20}}) {
        ++runNumber;
        auto server = startServer(database.url(), run.settings);
        auto hog = authtest::createOwner(pool, fmt::format("spool-hog{}@example.com", runNumber), "Spool Hog");
        auto other = authtest::createOwner(pool, fmt::format("spool-other{}@example.com", runNumber), "Spool Other");
        struct Slow {
            int fd;
            std::string head;
            std::size_t sent;
            int rate; // bytes a second
        };
        std::vector<Slow> slow;
        const auto openStart = Clock::now();
        for (int a = 0; a < kAddresses && secondsSince(openStart) < 60; ++a) {
            for (int j = 0; j < run.big + run.small; ++j) {
                const bool big = j < run.big;
                const int fd = connectFrom(2 + a, server->port());
                if (fd < 0) {
                    continue;
                }
                std::string head = postHead(big ? "/api/stock/import" : "/api/pos/sales", hog.headers(),
                                            big ? 16000000 : 200000) +
                                   (big ? "{\"rows\":[" : "{\"items\":[");
                std::size_t sent = 0;
                if (!sendSome(fd, head, sent)) {
                    ::close(fd);
                    continue;
                }
                slow.push_back({fd, std::move(head), sent, 700 + static_cast<int>(slow.size() * 53 % 325)});
            }
        }
        // Each body goes on at its rate, a tenth every 100 ms, until stopped
        // (at most the figure's time and a minute).
        std::atomic<bool> stop{false};
        std::thread drip([&] {
            const std::string blanks(1024, ' ');
            const auto start = Clock::now();
            for (int tick = 1; !stop && secondsSince(start) < seconds + 60; ++tick) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * tick));
                for (Slow& s : slow) {
                    std::size_t sent = 0;
                    sendSome(s.fd, std::string_view(blanks).substr(0, static_cast<std::size_t>(s.rate / 10)), sent);
                }
            }
        });
        // The slow bodies have taken what room they take.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        auto headers = other.headers();
        headers["Content-Type"] = "application/json";
        const std::string url = server->baseUrl() + "/api/stock/import";
        std::map<long, int> statuses;
        std::vector<double> ms;
        std::string refusal;
        std::size_t bodyBytes = 0;
        const auto start = Clock::now();
        for (int i = 0; secondsSince(start) < seconds && i < 100; ++i) {
            std::string rows;
            for (int r = 0; r < 1000; ++r) {
                rows += fmt::format(R"({}{{"index":{},"name":"Crate {}-{}-{}","tracking_type":"bulk","quantity":5,)"
                                    R"("cost_price":3,"selling_price":5,"notes":"{}"}})",
                                    r == 0 ? "" : ",", r, runNumber, i, r, std::string(2000, 'n'));
            }
            const std::string body = R"({"rows":[)" + rows + "]}";
            bodyBytes = body.size();
            const auto t = Clock::now();
            const testing::HttpResponse answer =
                testing::request("POST", url, body, headers, std::chrono::seconds(120));
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            ++statuses[answer.status];
            if (answer.status >= 300 && refusal.empty()) {
                refusal = answer.body.substr(0, 160);
            }
            std::this_thread::sleep_until(t + std::chrono::seconds(3));
        }
        stop = true;
        drip.join();
        std::map<std::string, int> hogs;
        for (const Slow& s : slow) {
            ++hogs[uploadState(s.fd)];
            ::close(s.fd);
        }
        fmt::print("FIGURE body-spool-share ({}): one business's {} slow uploads from {} addresses ({} x 16 MB "
                   "imports and {} x 200 KB sales from each, 700 to 1,024 B/s; at the end: {}); another business's "
                   "{:.1f} MB import, one every 3 s for {} s: x{}, statuses {}, p50 {:.0f} ms, max {:.0f} ms{} "
                   "(target: each 200, none 503)\n",
                   *run.settings ? "body_spool_megabytes 128" : "default settings", slow.size(), kAddresses, run.big,
                   run.small, countText(hogs), static_cast<double>(bodyBytes) / 1e6, seconds, ms.size(), statusText(statuses),
                   percentile(ms, 0.5), percentile(ms, 1.0), refusal.empty() ? "" : "; first refusal: " + refusal);
        std::fflush(stdout);
    }
}

void figureWaitingLedgers(const testing::TestDatabase& database, db::Pool& pool) {
    constexpr int kBusinesses = 30;
    const int rows = envInt("FAIRNESS_BENCH_WAITING_ROWS", 200000);
    std::vector<authtest::SignedInOwner> owners;
    for (int i = 0; i < kBusinesses; ++i) {
        owners.push_back(
            authtest::createOwner(pool, fmt::format("waiting{}@example.com", i), fmt::format("Waiting {}", i)));
    }
    seedLedgers(pool, owners, rows);
    auto server = startServer(database.url());
    const std::string url = server->baseUrl() + "/api/finance/transactions";

    struct Ask {
        std::string address;
        std::string id;
        long status = 0;
        double waitMs = 0; // from the request sent to the answer's first byte
    };
    std::vector<Ask> asks(kBusinesses);
    std::vector<std::thread> threads;
    std::latch ready(kBusinesses);
    for (int i = 0; i < kBusinesses; ++i) {
        threads.emplace_back([&, i] {
            Ask& ask = asks[static_cast<std::size_t>(i)];
            ask.address = fmt::format("127.0.0.{}", 2 + i);
            ask.id = fmt::format("waiting-{}-{}", ::getpid(), i);
            auto headers = owners[static_cast<std::size_t>(i)].headers();
            headers["X-Request-ID"] = ask.id;
            curl_slist* list = curlHeaders(headers);
            CURL* curl = curl_easy_init();
            const std::string from = "host!" + ask.address;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
            curl_easy_setopt(curl, CURLOPT_INTERFACE, from.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300000L);
            ready.arrive_and_wait();
            if (curl_easy_perform(curl) == CURLE_OK) {
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &ask.status);
            }
            curl_off_t sent = 0;
            curl_off_t first = 0;
            curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &sent);
            curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &first);
            ask.waitMs = static_cast<double>(first - sent) / 1000;
            curl_slist_free_all(list);
            curl_easy_cleanup(curl);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The log's lines of the 503s: the access line (by the client's
    // address) and the profile line (by the request id), written by the
    // log's own thread, waited for up to 10 s.
    struct Logged {
        std::optional<double> accessMs;
        std::optional<double> profileMs;
    };
    std::map<std::string, Logged> logged;
    const auto findLines = [&] {
        logged.clear();
        std::istringstream out(server->stdoutText());
        for (std::string line; std::getline(out, line);) {
            // "[HTTP] <stamp> | 503 | 10.07s | 127.0.0.5 | GET "/api/...""
            std::vector<std::string> parts;
            for (std::size_t at = 0, bar; at != std::string::npos; at = bar == std::string::npos ? bar : bar + 3) {
                bar = line.find(" | ", at);
                parts.emplace_back(text::trimmed(line.substr(at, bar == std::string::npos ? bar : bar - at)));
            }
            if (line.rfind("[HTTP] ", 0) == 0 && parts.size() >= 5 && parts[1] == "503") {
                logged[parts[3]].accessMs = durationMs(parts[2]);
            }
        }
        std::istringstream err(server->log());
        for (std::string line; std::getline(err, line);) {
            for (const Ask& ask : asks) {
                const auto at = line.find(" id=" + ask.id + " ");
                const auto d = line.find(" duration=");
                if (at != std::string::npos && d != std::string::npos && line.find(" status=503 ") != std::string::npos) {
                    logged[ask.address].profileMs = durationMs(line.substr(d + 10, line.find(' ', d + 10) - d - 10));
                }
            }
        }
        for (const Ask& ask : asks) {
            if (ask.status == 503 && (!logged[ask.address].accessMs || !logged[ask.address].profileMs)) {
                return false;
            }
        }
        return true;
    };
    for (const auto start = Clock::now(); !findLines() && secondsSince(start) < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::map<long, int> statuses;
    std::vector<double> waits;
    std::vector<double> accessMs;
    std::vector<double> profileMs;
    int refused = 0;
    int holds = 0;
    double margin = 1e18;
    for (const Ask& ask : asks) {
        ++statuses[ask.status];
        if (ask.status != 503) {
            continue;
        }
        ++refused;
        waits.push_back(ask.waitMs);
        const Logged& l = logged[ask.address];
        accessMs.push_back(l.accessMs.value_or(-1));
        profileMs.push_back(l.profileMs.value_or(-1));
        // The log gives whole milliseconds.
        const double least = std::min(l.accessMs.value_or(-1), l.profileMs.value_or(-1));
        holds += least + 1 >= ask.waitMs ? 1 : 0;
        margin = std::min(margin, least - ask.waitMs);
    }
    fmt::print("FIGURE waiting-ledgers: {} businesses' ledgers of {} rows asked at once, each from an address of its "
               "own: statuses {}; the {} 503s waited {:.0f} to {:.0f} ms as their clients saw it, logged {:.0f} to "
               "{:.0f} ms (access lines) and {:.0f} to {:.0f} ms (profile lines; -1: no line); {} of {} logged at "
               "least their wait, the least margin {:.0f} ms (target: each 503 logged at least its wait)\n",
               kBusinesses, rows, statusText(statuses), refused, percentile(waits, 0), percentile(waits, 1),
               percentile(accessMs, 0), percentile(accessMs, 1), percentile(profileMs, 0), percentile(profileMs, 1),
               holds, refused, refused > 0 ? margin : 0);
    std::fflush(stdout);
}

void figureLentBodySpool(const testing::TestDatabase& database, db::Pool& pool, int seconds) {
    constexpr int kUploads = 128;
    constexpr std::size_t kUploadLength = 16000000;
    constexpr std::size_t kUploadSent = 15500000;
    constexpr int kImports = 12;
    constexpr std::size_t kImportLength = 15000000;
    constexpr double kImportRate = 2000000;
    auto server = startServer(database.url());
    auto hog = authtest::createOwner(pool, "lent-hog@example.com", "Lent Hog");
    std::vector<authtest::SignedInOwner> others;
    for (int i = 0; i < kImports; ++i) {
        others.push_back(authtest::createOwner(pool, fmt::format("lent-other{}@example.com", i),
                                               fmt::format("Lent Other {}", i)));
    }
    // A one-row import padded with blanks to its length.
    const auto paddedImport = [](std::size_t length) {
        std::string body =
            R"({"rows":[{"name":"Padded","tracking_type":"bulk","quantity":1,"cost_price":1,"selling_price":2}])";
        body.append(length - body.size() - 1, ' ');
        return body + "}";
    };

    // The first business, alone: most of each upload at once.
    struct Upload {
        int fd = -1;
        std::string request;
        std::size_t sent = 0;
    };
    const std::string uploadBody = paddedImport(kUploadLength);
    std::vector<Upload> uploads;
    const auto loadStart = Clock::now();
    for (int i = 0; i < kUploads; ++i) {
        const int fd = connectFrom(2 + i % 20, server->port());
        if (fd < 0) {
            continue;
        }
        uploads.push_back({fd, postHead("/api/stock/import", hog.headers(), kUploadLength) + uploadBody, 0});
    }
    const auto held = [&] {
        std::size_t bytes = 0;
        for (const Upload& u : uploads) {
            bytes += u.sent;
        }
        return bytes;
    };
    for (bool more = true; more && secondsSince(loadStart) < 120;) {
        more = false;
        for (Upload& u : uploads) {
            const std::size_t head = u.request.size() - kUploadLength;
            if (u.sent < head + kUploadSent) {
                sendSome(u.fd, std::string_view(u.request).substr(0, head + kUploadSent), u.sent);
                more = more || u.sent < head + kUploadSent;
            }
        }
        if (more) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const double loadSeconds = secondsSince(loadStart);
    // The rest trickles, 10 bytes a second each, until stopped.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const auto start = Clock::now();
        for (int tick = 1; !stop && secondsSince(start) < seconds + 120; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * tick));
            for (Upload& u : uploads) {
                if (u.sent < u.request.size() - 1) {
                    sendSome(u.fd, std::string_view(u.request).substr(0, u.sent + 1), u.sent);
                }
            }
        }
    });
    // The server has read what came.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Twelve other businesses' imports at once, each paced at 2 MB/s,
    // each reading its answer once it has sent all.
    struct Import {
        int fd = -1;
        std::string request;
        std::size_t sent = 0;
        std::string answer;
        std::string outcome;
        double seconds = 0;
    };
    const std::string importBody = paddedImport(kImportLength);
    std::vector<Import> imports(kImports);
    for (int i = 0; i < kImports; ++i) {
        Import& im = imports[static_cast<std::size_t>(i)];
        im.request = postHead("/api/stock/import", others[static_cast<std::size_t>(i)].headers(), kImportLength) +
                     importBody;
        im.fd = connectFrom(30 + i, server->port());
        if (im.fd < 0) {
            im.outcome = "could not connect";
        }
    }
    const auto start = Clock::now();
    for (bool open = true; open && secondsSince(start) < seconds + 60;) {
        open = false;
        const auto allowed = static_cast<std::size_t>(kImportRate * secondsSince(start));
        for (Import& im : imports) {
            if (!im.outcome.empty()) {
                continue;
            }
            open = true;
            const std::size_t head = im.request.size() - kImportLength;
            if (im.sent < im.request.size() &&
                !sendSome(im.fd, std::string_view(im.request).substr(0, std::min(head + allowed, im.request.size())),
                          im.sent)) {
                im.outcome = fmt::format("{} while sending", std::strerror(errno));
                im.seconds = secondsSince(start);
                continue;
            }
            char buf[4096];
            const ssize_t n = ::recv(im.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                im.answer.append(buf, static_cast<std::size_t>(n));
            }
            if (const int status = statusOf(im.answer); status != 0) {
                im.outcome = std::to_string(status);
                im.seconds = secondsSince(start);
            } else if (n == 0) {
                im.outcome = "closed without an answer";
                im.seconds = secondsSince(start);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    trickle.join();
    std::map<std::string, int> statuses;
    std::vector<double> times;
    for (Import& im : imports) {
        ++statuses[im.outcome.empty() ? "no answer" : im.outcome];
        times.push_back(im.seconds);
        if (im.fd >= 0) {
            ::close(im.fd);
        }
    }
    std::map<std::string, int> hogs;
    for (const Upload& u : uploads) {
        ++hogs[uploadState(u.fd)];
        ::close(u.fd);
    }
    fmt::print("FIGURE lent-body-spool: one business alone sent {} of {} uploads declaring 16 MB, 15.5 MB of each "
               "({:.0f} MiB in {:.1f} s) and the rest trickled at 10 B/s; then {} other businesses' 15 MB imports "
               "at 2 MB/s at once: {} (target: none 503), answered in {:.1f} to {:.1f} s (p50 {:.1f}); the first "
               "business's uploads at the end: {}\n",
               uploads.size(), kUploads, static_cast<double>(held()) / (1 << 20), loadSeconds, kImports,
               countText(statuses), percentile(times, 0), percentile(times, 1), percentile(times, 0.5),
               countText(hogs));
    std::fflush(stdout);
}

void figureLentSpool(const testing::TestDatabase& database, db::Pool& pool) {
    constexpr int kLenderLists = 20;
    const int rows = envInt("FAIRNESS_BENCH_WAITING_ROWS", 200000);
    std::vector<authtest::SignedInOwner> owners;
    for (int i = 0; i < 4; ++i) {
        owners.push_back(authtest::createOwner(pool, fmt::format("lent{}@example.com", i), fmt::format("Lent {}", i)));
    }
    seedLedgers(pool, owners, rows);
    auto server = startServer(database.url(), "server:\n  spool_megabytes: 1024\n  spool_share_megabytes: 128\n");
    auto headers = owners[0].headers();
    headers["Connection"] = "close";
    const std::string request = rawGet("/api/finance/transactions", headers);

    // The lender's lists, each read to its status line and no further.
    std::vector<int> unread;
    for (int i = 0; i < kLenderLists; ++i) {
        const int fd = connectFrom(1, server->port(), 4096);
        std::size_t sent = 0;
        if (fd >= 0 && !sendSome(fd, request, sent)) {
            ::close(fd);
            continue;
        }
        unread.push_back(fd);
    }
    std::map<long, int> lender;
    for (const int fd : unread) {
        std::string head;
        for (const auto start = Clock::now(); head.size() < 12 && secondsSince(start) < 120;) {
            pollfd p{fd, POLLIN, 0};
            char buf[12];
            if (::poll(&p, 1, 1000) == 1) {
                const ssize_t n = ::recv(fd, buf, 12 - head.size(), 0);
                if (n <= 0) {
                    break;
                }
                head.append(buf, static_cast<std::size_t>(n));
            }
        }
        ++lender[statusOf(head)];
    }
    // Unread long enough to count as such.
    std::this_thread::sleep_for(std::chrono::seconds(5));

    struct Read {
        long status = 0;
        std::size_t rows = 0;
        double seconds = 0;
    };
    std::vector<Read> reads(3);
    std::vector<std::thread> threads;
    std::latch ready(3);
    const std::string url = server->baseUrl() + "/api/finance/transactions";
    for (std::size_t i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            const auto start = Clock::now();
            std::string body;
            CURL* curl = curl_easy_init();
            curl_slist* list = curlHeaders(owners[i + 1].headers());
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* to) {
                static_cast<std::string*>(to)->append(data, size * n);
                return size * n;
            });
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 180000L);
            const CURLcode code = curl_easy_perform(curl);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reads[i].status);
            curl_slist_free_all(list);
            curl_easy_cleanup(curl);
            reads[i].seconds = secondsSince(start);
            if (code == CURLE_OK && reads[i].status == 200) {
                try {
                    reads[i].rows = json::parse(body).at("transactions").as_array().size();
                } catch (const std::exception&) {
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    int whole = 0;
    std::string each;
    for (const Read& r : reads) {
        whole += r.status == 200 && r.rows == static_cast<std::size_t>(rows) ? 1 : 0;
        each += fmt::format("{}{} {} rows in {:.2f} s", each.empty() ? "" : "; ", r.status, r.rows, r.seconds);
    }
    fmt::print("FIGURE lent-spool: one business's {} unread ledger lists of {} rows (statuses {}), "
               "spool_megabytes 1024, spool_share_megabytes 128; then three other businesses' ledgers at once: "
               "{} of 3 200 and whole (target: all); each: {}\n",
               kLenderLists, rows, statusText(lender), whole, each);
    std::fflush(stdout);
    for (const int fd : unread) {
        ::close(fd);
    }
}

namespace {

/// When the first byte and the last came, in ms from the start.
struct Timing {
    double firstMs = 0;
    double wholeMs = 0;
};

/// PostgreSQL copying the rows of the statement as text, read whole by libpq.
Timing copyTiming(PGconn* pg, const std::string& sql) {
    const auto start = Clock::now();
    Timing out;
    PGresult* res = PQexec(pg, ("COPY (" + sql + ") TO STDOUT").c_str());
    const bool copying = PQresultStatus(res) == PGRES_COPY_OUT;
    PQclear(res);
    if (!copying) {
        throw std::runtime_error(PQerrorMessage(pg));
    }
    char* line = nullptr;
    for (bool first = true; PQgetCopyData(pg, &line, 0) > 0; first = false) {
        if (first) {
            out.firstMs = secondsSince(start) * 1000;
        }
        PQfreemem(line);
    }
    while ((res = PQgetResult(pg)) != nullptr) {
        PQclear(res);
    }
    out.wholeMs = secondsSince(start) * 1000;
    return out;
}

/// The list read whole at full speed: when its answer's first byte came, and
/// its last; a whole time of -1 when it was not a 200.
Timing getTiming(const std::string& url, const std::map<std::string, std::string>& headers) {
    CURL* curl = curl_easy_init();
    curl_slist* list = curlHeaders(headers);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 180000L);
    long status = 0;
    Timing out;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_off_t first = 0;
    curl_off_t total = 0;
    curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &first);
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    out.firstMs = static_cast<double>(first) / 1000;
    out.wholeMs = status == 200 ? static_cast<double>(total) / 1000 : -1;
    return out;
}

double middle(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

void figureListFirstByte(const testing::TestDatabase& database, db::Pool& pool) {
    constexpr int kRounds = 5;
    const int rows = envInt("FAIRNESS_BENCH_WAITING_ROWS", 200000);
    auto owner = authtest::createOwner(pool, "firstbyte@example.com", "First Byte");
    seedLedgers(pool, {owner}, rows);
    auto server = startServer(database.url());
    const std::string url = server->baseUrl() + "/api/finance/transactions";
    // COPY takes no parameters: the benchmark's own id goes in as a literal.
    finance::repository::Query query = finance::repository::listQuery(owner.businessId, {});
    // In the list's own order.
    query.sql += " ORDER BY finance_transactions.transaction_date DESC, finance_transactions.created_at DESC, "
                 "finance_transactions.id DESC";
    for (std::size_t i = query.params.size(); i > 0; --i) {
        const std::string mark = "$" + std::to_string(i);
        const std::string value = query.params[i - 1].isNull() ? "NULL" : "'" + *query.params[i - 1].text() + "'";
        for (std::size_t at = query.sql.find(mark); at != std::string::npos;
             at = query.sql.find(mark, at + value.size())) {
            query.sql.replace(at, mark.size(), value);
        }
    }
    for (const int clients : {1, 8}) {
        std::vector<PGconn*> copiers;
        for (int c = 0; c < clients; ++c) {
            copiers.push_back(PQconnectdb(database.url().c_str()));
            PQclear(PQexec(copiers.back(), "SET TimeZone = 'UTC'"));
        }
        std::vector<double> copyFirst, copyWhole, getFirst, getWhole, firstRatio, wholeRatio;
        int failed = 0;
        // A round of each side at once, all clients together; the medians of
        // the clients' times.
        auto round = [&](bool copy) {
            std::vector<Timing> times(static_cast<std::size_t>(clients));
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c) {
                threads.emplace_back([&, c] {
                    times[static_cast<std::size_t>(c)] =
                        copy ? copyTiming(copiers[static_cast<std::size_t>(c)], query.sql) : getTiming(url, owner.headers());
                });
            }
            for (auto& t : threads) {
                t.join();
            }
            std::vector<double> first, whole;
            for (const Timing& t : times) {
                first.push_back(t.firstMs);
                whole.push_back(t.wholeMs);
                failed += t.wholeMs < 0 ? 1 : 0;
            }
            return Timing{middle(first), middle(whole)};
        };
        round(true); // warm-up
        round(false);
        for (int r = 0; r < kRounds; ++r) {
            const bool copyFirstInRound = r % 2 == 0;
            const Timing a = round(copyFirstInRound);
            const Timing b = round(!copyFirstInRound);
            const Timing& c = copyFirstInRound ? a : b;
            const Timing& g = copyFirstInRound ? b : a;
            copyFirst.push_back(c.firstMs);
            copyWhole.push_back(c.wholeMs);
            getFirst.push_back(g.firstMs);
            getWhole.push_back(g.wholeMs);
            wholeRatio.push_back(g.wholeMs / c.wholeMs);
        }
        for (PGconn* pg : copiers) {
            PQfinish(pg);
        }
        fmt::print("FIGURE list-first-byte: the ledger of {} rows, {} client(s) at once, {} rounds: first byte {:.1f} ms "
                   "(COPY's first row {:.1f} ms), whole {:.0f} ms (COPY {:.0f} ms), whole/COPY {:.2f} (rounds {:.2f} "
                   "to {:.2f}); {} not 200 (targets: first byte within a few ms of COPY's first row; whole at most "
                   "1.2x COPY at 1 client, 2x at 8)\n",
                   rows, clients, kRounds, middle(getFirst), middle(copyFirst), middle(getWhole), middle(copyWhole),
                   middle(wholeRatio), *std::min_element(wholeRatio.begin(), wholeRatio.end()),
                   *std::max_element(wholeRatio.begin(), wholeRatio.end()), failed);
        std::fflush(stdout);
    }
}

namespace {

/// The businesses' ledgers of `rows` rows each, written in one statement
/// with the businesses' rows taking turns (row k of each business beside row
/// k of the others, in the table as on disk), and the table analysed.
void seedInterleavedLedgers(db::Pool& pool, const std::vector<std::string>& businesses, int rows) {
    fmt::print("seeding {} interleaved ledgers of {} rows...\n", businesses.size(), rows);
    std::fflush(stdout);
    seedLedgers(pool, businesses, rows);
    pool.exec("VACUUM ANALYZE finance_transactions");
}

/// An owner whose ledger of `rows` rows interleaves with another business's
/// as many: the two created as "<name>-a@example.com" and "-b", "<Title> A"
/// and "B".
authtest::SignedInOwner interleavedLedgerOwner(db::Pool& pool, const std::string& name, const std::string& title,
                                               int rows) {
    auto owner = authtest::createOwner(pool, name + "-a@example.com", title + " A");
    auto other = authtest::createOwner(pool, name + "-b@example.com", title + " B");
    seedInterleavedLedgers(pool, {owner.businessId, other.businessId}, rows);
    return owner;
}

/// The ledger list's statement for the business as the server sends it, in
/// the list's own order.
finance::repository::Query orderedListQuery(const std::string& businessId) {
    finance::repository::Query query = finance::repository::listQuery(businessId, {});
    query.sql += " ORDER BY finance_transactions.transaction_date DESC, finance_transactions.created_at DESC, "
                 "finance_transactions.id DESC";
    return query;
}

/// A cursor over the statement, as the server's list opens one: a read-only
/// transaction, the cursor declared with the statement's parameters, a first
/// FETCH of 128 rows, then FETCHes of 1,024 until none are left. The first
/// row's time is when the first FETCH's rows came (from the BEGIN on).
Timing cursorTiming(PGconn* pg, const finance::repository::Query& query) {
    const auto start = Clock::now();
    Timing out;
    const auto run = [&](const std::string& sql, bool withParams, ExecStatusType expected) {
        std::vector<std::string> values;
        std::vector<const char*> pointers;
        if (withParams) {
            for (const db::Param& p : query.params) {
                values.push_back(p.isNull() ? std::string() : *p.text());
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                pointers.push_back(query.params[i].isNull() ? nullptr : values[i].c_str());
            }
        }
        PGresult* res = PQexecParams(pg, sql.c_str(), static_cast<int>(pointers.size()), nullptr, pointers.data(),
                                     nullptr, nullptr, 0);
        if (PQresultStatus(res) != expected) {
            const std::string error = PQresultErrorMessage(res);
            PQclear(res);
            PQclear(PQexec(pg, "ROLLBACK"));
            throw std::runtime_error(error);
        }
        const int rows = PQntuples(res);
        PQclear(res);
        return rows;
    };
    run("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", false, PGRES_COMMAND_OK);
    run("DECLARE c NO SCROLL CURSOR FOR " + query.sql, true, PGRES_COMMAND_OK);
    run("FETCH 128 FROM c", false, PGRES_TUPLES_OK);
    out.firstMs = secondsSince(start) * 1000;
    while (run("FETCH 1024 FROM c", false, PGRES_TUPLES_OK) > 0) {
    }
    run("COMMIT", false, PGRES_COMMAND_OK);
    out.wholeMs = secondsSince(start) * 1000;
    return out;
}

} // namespace

void figureInterleavedFirstByte(const testing::TestDatabase& database, db::Pool& pool) {
    const int rows = envInt("FAIRNESS_BENCH_INTERLEAVED_ROWS", 60000);
    const int rounds = std::max(1, envInt("FAIRNESS_BENCH_FIRST_BYTE_ROUNDS", 9));
    const auto owner = interleavedLedgerOwner(pool, "interleaved", "Interleaved", rows);
    auto server = startServer(database.url());
    const std::string url = server->baseUrl() + "/api/finance/transactions";
    const finance::repository::Query query = orderedListQuery(owner.businessId);
    const std::string copySql = inlined(query.sql, query.params);
    PGconn* pg = PQconnectdb(database.url().c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(pg));
    }
    PQclear(PQexec(pg, "SET TimeZone = 'UTC'"));
    // Warm: the server's session and pool, the table's pages in memory.
    getTiming(url, owner.headers());
    copyTiming(pg, copySql);
    cursorTiming(pg, query);
    std::vector<double> getFirst, getWhole, share, copyFirst, copyWhole, cursorFirst, cursorWhole;
    int failed = 0;
    for (int r = 0; r < rounds; ++r) {
        // The three sides take turns to go first.
        for (int side = 0; side < 3; ++side) {
            switch ((r + side) % 3) {
            case 0: {
                const Timing g = getTiming(url, owner.headers());
                if (g.wholeMs < 0) {
                    ++failed;
                    break;
                }
                getFirst.push_back(g.firstMs);
                getWhole.push_back(g.wholeMs);
                share.push_back(g.firstMs / g.wholeMs);
                break;
            }
            case 1: {
                const Timing c = copyTiming(pg, copySql);
                copyFirst.push_back(c.firstMs);
                copyWhole.push_back(c.wholeMs);
                break;
            }
            default: {
                const Timing c = cursorTiming(pg, query);
                cursorFirst.push_back(c.firstMs);
                cursorWhole.push_back(c.wholeMs);
                break;
            }
            }
        }
    }
    PQfinish(pg);
    std::string each;
    for (std::size_t i = 0; i < getFirst.size(); ++i) {
        each += fmt::format("{}{:.1f}/{:.0f}", each.empty() ? "" : ", ", getFirst[i], getWhole[i]);
    }
    fmt::print("FIGURE interleaved-first-byte: the ledger of {} rows interleaved with another business's {}, one "
               "reader at full speed, {} rounds: first byte {:.1f} ms of whole {:.0f} ms, first byte/whole {:.3f} "
               "(rounds {:.3f} to {:.3f}); COPY's first row {:.1f} ms (whole {:.0f} ms); a cursor's first FETCH of "
               "128 {:.1f} ms (whole {:.0f} ms); first byte less COPY's first row {:+.1f} ms, less the cursor's "
               "{:+.1f} ms; {} not 200 (targets: first byte at most 0.30 of the whole, within a few ms of the "
               "cursor's first rows); each list's first byte/whole ms: {}\n",
               rows, rows, rounds, median(getFirst), median(getWhole), median(share),
               *std::min_element(share.begin(), share.end()), *std::max_element(share.begin(), share.end()),
               median(copyFirst), median(copyWhole), median(cursorFirst), median(cursorWhole),
               median(getFirst) - median(copyFirst), median(getFirst) - median(cursorFirst), failed, each);
    std::fflush(stdout);
}

void figureInterleavedLedgers(const testing::TestDatabase& database, db::Pool& pool) {
    constexpr int kReaders = 6;
    const int rows = envInt("FAIRNESS_BENCH_INTERLEAVED_ROWS", 60000);
    const int seconds = envInt("FAIRNESS_BENCH_INTERLEAVED_SECONDS", 60);
    std::vector<authtest::SignedInOwner> listed;
    for (int i = 0; i < 2; ++i) {
        listed.push_back(authtest::createOwner(pool, fmt::format("turns{}@example.com", i), fmt::format("Turns {}", i)));
    }
    auto shop = authtest::createOwner(pool, "turns-till@example.com", "Turns Till");
    seedInterleavedLedgers(pool, {listed[0].businessId, listed[1].businessId}, rows);
    pool.exec("CREATE TABLE IF NOT EXISTS bench_commits (id bigserial PRIMARY KEY, at timestamptz NOT NULL "
              "DEFAULT now())");
    auto server = startServer(database.url(), "server:\n  spool_megabytes: 8\n  spool_share_megabytes: 4\n");
    const std::string base = server->baseUrl();
    auto shopHeaders = shop.headers();
    shopHeaders["Content-Type"] = "application/json";
    auto item = testing::request("POST", base + "/api/stock/items",
                                 R"({"name":"Till item","tracking_type":"bulk","quantity":100000000,"cost_price":4})",
                                 shopHeaders);
    if (item.status != 201) {
        throw std::runtime_error(fmt::format("cannot create the till's item: {} {}", item.status, item.body));
    }
    const std::string itemId(item.json().at("id").as_string());

    std::mutex mutex;
    int whole = 0;
    int busyBeforeHeader = 0;
    std::vector<std::string> cut;        // each cut list: what it was
    std::vector<std::string> otherFails; // any other answer, 5xx or not
    std::map<long, int> listStatuses;
    std::vector<double> listSeconds;
    std::map<long, int> saleStatuses;
    std::vector<double> saleMs;
    std::atomic<long> commits{0};
    std::atomic<long> commitFailures{0};
    std::size_t listBytes = 0;
    int momentSamples = 0;
    int samplesWithMoments = 0;
    int mostMoments = 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);

    std::vector<std::thread> threads;
    // The readers: each asks its business's ledger again as soon as the last
    // has come, read at full speed, until the time is up.
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            const authtest::SignedInOwner& owner = listed[static_cast<std::size_t>(r % 2)];
            curl_slist* list = curlHeaders(owner.headers());
            CURL* curl = curl_easy_init();
            std::string body;
            curl_easy_setopt(curl, CURLOPT_URL, (base + "/api/finance/transactions").c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* to) {
                static_cast<std::string*>(to)->append(data, size * n);
                return size * n;
            });
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 120000L);
            while (Clock::now() < deadline) {
                body.clear();
                const auto began = Clock::now();
                const double at = secondsSince(start);
                const CURLcode code = curl_easy_perform(curl);
                long status = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                const double took = secondsSince(began);
                std::size_t got = 0;
                bool parsed = false;
                if (status == 200) {
                    try {
                        got = json::parse(body).at("transactions").as_array().size();
                        parsed = true;
                    } catch (const std::exception&) {
                    }
                }
                std::lock_guard lock(mutex);
                ++listStatuses[code == CURLE_OK ? status : -static_cast<long>(code)];
                listSeconds.push_back(took);
                if (status == 200 && code == CURLE_OK && parsed && got == static_cast<std::size_t>(rows)) {
                    ++whole;
                    listBytes = body.size();
                } else if (status == 200) {
                    cut.push_back(fmt::format("reader {} at {:.1f} s: {} bytes, {} rows{}, {} ({:.2f} s)", r, at,
                                              body.size(), got, parsed ? "" : " (not whole JSON)",
                                              curl_easy_strerror(code), took));
                } else if (status == 503 && code == CURLE_OK) {
                    ++busyBeforeHeader;
                } else {
                    otherFails.push_back(fmt::format("reader {} at {:.1f} s: status {}, {}, body {}", r, at, status,
                                                     curl_easy_strerror(code), body.substr(0, 300)));
                }
            }
            curl_slist_free_all(list);
            curl_easy_cleanup(curl);
        });
    }
    // The third business's till: one sale after another on a kept
    // connection.
    threads.emplace_back([&] {
        curl_slist* list = curlHeaders(shopHeaders);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, (base + "/api/pos/sales").c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
        for (int n = 1; Clock::now() < deadline; ++n) {
            const std::string body = fmt::format(
                R"({{"request_id":"turns-{}-{}","device_id":"till","items":[{{"stock_item_id":"{}","quantity":1,)"
                R"("unit_price":10}}],"payments":[{{"method":"Cash","amount":10}}],"amount_paid":10}})",
                ::getpid(), n, itemId);
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
            const auto began = Clock::now();
            long status = 0;
            if (const CURLcode code = curl_easy_perform(curl); code == CURLE_OK) {
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            } else {
                status = -static_cast<long>(code);
            }
            std::lock_guard lock(mutex);
            saleMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            ++saleStatuses[status];
        }
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
    });
    // One-row commits on a connection of their own, one after another.
    threads.emplace_back([&] {
        PGconn* pg = PQconnectdb(database.url().c_str());
        while (Clock::now() < deadline && PQstatus(pg) == CONNECTION_OK) {
            PGresult* res = PQexec(pg, "INSERT INTO bench_commits DEFAULT VALUES");
            (PQresultStatus(res) == PGRES_COMMAND_OK ? commits : commitFailures)++;
            PQclear(res);
        }
        PQfinish(pg);
    });
    // Whether lists paused: the server's keepers of moments holding a
    // snapshot (in a transaction), sampled every 50 ms.
    threads.emplace_back([&] {
        PGconn* pg = PQconnectdb(database.url().c_str());
        while (Clock::now() < deadline && PQstatus(pg) == CONNECTION_OK) {
            PGresult* res = PQexec(pg, "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                       "'veltmark keeper of moments' AND state LIKE 'idle in transaction%'");
            if (PQresultStatus(res) == PGRES_TUPLES_OK) {
                const int held = std::atoi(PQgetvalue(res, 0, 0));
                ++momentSamples;
                samplesWithMoments += held > 0 ? 1 : 0;
                mostMoments = std::max(mostMoments, held);
            }
            PQclear(res);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        PQfinish(pg);
    });
    for (auto& t : threads) {
        t.join();
    }
    const double elapsed = secondsSince(start);
    int sold = 0;
    int saleFailed = 0;
    for (const auto& [status, count] : saleStatuses) {
        (status >= 200 && status < 300 ? sold : saleFailed) += count;
    }
    int otherServerErrors = 0;
    for (const auto& [status, count] : listStatuses) {
        otherServerErrors += status >= 500 && status != 503 ? count : 0;
    }
    for (const auto& [status, count] : saleStatuses) {
        otherServerErrors += status >= 500 && status != 503 ? count : 0;
    }
    // What the server logged of failures and recoveries.
    const std::string log = server->log();
    std::vector<std::string> logged;
    std::map<std::string, int> loggedKinds;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        for (const char* mark : {"[Recovery]", "query_error", "status=5", "moment", "keeper"}) {
            if (line.find(mark) != std::string::npos) {
                ++loggedKinds[mark];
                if (logged.size() < 20) {
                    logged.push_back(line);
                }
                break;
            }
        }
    }
    fmt::print("FIGURE interleaved-ledgers: {} full-speed readers of two businesses' interleaved ledgers of {} rows "
               "(3 each), spool_megabytes 8, spool_share_megabytes 4, {:.0f} s, beside a third business's till "
               "(one sale after another on a kept connection) and {} one-row commits ({} failed) on a connection "
               "of their own: lists {} whole, {} cut, {} answered 503 before the header, other answers {}; "
               "list statuses {}, p50 {:.2f} s, max {:.2f} s; sales {} made, {} failed (statuses {}, p99 {:.1f} ms, "
               "max {:.1f} ms); 5xx other than 503: {} (targets: none cut, no 5xx but 503 before the header, no "
               "sale failed); a whole list {:.1f} MB; moments kept in {} of {} samples (at most {} at once); "
               "server log lines: {}\n",
               kReaders, rows, elapsed, commits.load(), commitFailures.load(), whole, cut.size(), busyBeforeHeader,
               otherFails.size(), statusText(listStatuses), median(listSeconds), percentile(listSeconds, 1.0), sold,
               saleFailed, statusText(saleStatuses), percentile(saleMs, 0.99), percentile(saleMs, 1.0),
               otherServerErrors, static_cast<double>(listBytes) / 1e6, samplesWithMoments, momentSamples,
               mostMoments, countText(loggedKinds));
    for (const std::string& c : cut) {
        fmt::print("  cut: {}\n", c);
    }
    for (const std::string& f : otherFails) {
        fmt::print("  other: {}\n", f);
    }
    for (const std::string& l : logged) {
        fmt::print("  log: {}\n", l);
    }
    std::fflush(stdout);
}

void figureLeavingReader(const testing::TestDatabase& database, db::Pool& pool) {
    constexpr std::size_t kTaken = 16 * 1024;
    const int rows = envInt("FAIRNESS_BENCH_INTERLEAVED_ROWS", 60000);
    const int rounds = std::max(1, envInt("FAIRNESS_BENCH_LEAVING_ROUNDS", 9));
    const auto owner = interleavedLedgerOwner(pool, "leaving", "Leaving", rows);
    auto server = startServer(database.url());
    const std::string path = "/api/finance/transactions";
    const std::string url = server->baseUrl() + path;
    PGconn* pg = PQconnectdb(database.url().c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(pg));
    }
    // The server's connections in a transaction: a list's read under way.
    const auto reading = [&] {
        PGresult* res = PQexec(pg, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                   "AND pid <> pg_backend_pid() AND backend_type = 'client backend' "
                                   "AND xact_start IS NOT NULL");
        const int count = PQresultStatus(res) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(res, 0, 0)) : -1;
        PQclear(res);
        return count;
    };
    getTiming(url, owner.headers()); // warm: the session, the pool, the pages
    std::vector<double> stopMs, share, wholeMs;
    int notUnderWay = 0;
    int notEnded = 0;
    int failed = 0;
    std::string each;
    for (int r = 0; r < rounds; ++r) {
        const Timing whole = getTiming(url, owner.headers());
        if (whole.wholeMs < 0) {
            ++failed;
            continue;
        }
        const int fd = connectFrom(2 + r, server->port());
        if (fd < 0) {
            ++failed;
            continue;
        }
        const std::string request = rawGet(path, owner.headers());
        std::size_t sent = 0;
        std::size_t taken = 0;
        bool broken = false;
        char buffer[8192];
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (taken < kTaken && !broken && Clock::now() < deadline) {
            pollfd p{fd, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
            ::poll(&p, 1, 1000);
            broken = !sendSome(fd, request, sent);
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                taken += static_cast<std::size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                broken = true;
            }
        }
        const auto closedAt = Clock::now();
        ::close(fd);
        if (taken < kTaken) {
            ++failed;
            continue;
        }
        bool first = true;
        std::optional<Clock::time_point> endedAt;
        while (Clock::now() < closedAt + std::chrono::seconds(30)) {
            const int count = reading();
            if (count == 0) {
                endedAt = Clock::now();
                break;
            }
            if (first && count < 0) {
                break;
            }
            first = false;
        }
        if (first && endedAt) {
            ++notUnderWay; // its read had ended before the first look
        }
        if (!endedAt) {
            ++notEnded;
            continue;
        }
        const double stop = std::chrono::duration<double, std::milli>(*endedAt - closedAt).count();
        stopMs.push_back(stop);
        wholeMs.push_back(whole.wholeMs);
        share.push_back(stop / whole.wholeMs);
        each += fmt::format("{}{:.1f}/{:.0f}", each.empty() ? "" : ", ", stop, whole.wholeMs);
        // The server settles (its log line, the connection back) before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    PQfinish(pg);
    const std::string log = server->log();
    int leftLines = 0;
    int serverErrors = 0;
    std::istringstream lines(log);
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);) {
        const bool left = line.find("the client left") != std::string::npos;
        const bool error = line.find("status=5") != std::string::npos;
        leftLines += left ? 1 : 0;
        serverErrors += error ? 1 : 0;
        if ((left || error) && shown.size() < 4) {
            shown.push_back(line);
        }
    }
    fmt::print("FIGURE leaving-reader: a client takes the first {} KB of the ledger of {} rows interleaved with "
               "another business's {} and closes, {} rounds: its read ended {:.1f} ms after the close (rounds "
               "{:.1f} to {:.1f}), of a whole list's {:.0f} ms: {:.3f} (at most {:.3f}); {} rounds whose read had "
               "ended before the first look, {} not ended within 30 s, {} failed; the server's log: {} lines of "
               "a client that left, {} answers of 5xx (targets: at most 0.25 of the whole, logged as a client "
               "that left, no 5xx); each round's stop/whole ms: {}\n",
               kTaken / 1024, rows, rows, rounds, median(stopMs),
               stopMs.empty() ? 0.0 : *std::min_element(stopMs.begin(), stopMs.end()),
               stopMs.empty() ? 0.0 : *std::max_element(stopMs.begin(), stopMs.end()), median(wholeMs),
               median(share), share.empty() ? 0.0 : *std::max_element(share.begin(), share.end()), notUnderWay,
               notEnded, failed, leftLines, serverErrors, each);
    for (const std::string& line : shown) {
        fmt::print("  log: {}\n", line);
    }
    std::fflush(stdout);
}

} // namespace veltmark::bench
