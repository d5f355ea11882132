// The stock list with its pictures (`GET /api/stock/items?include_images=true`)
// read at full speed, for several server binaries in one run: one business
// with PICTURE_BENCH_ITEMS (1,100) items, each with a picture of
// PICTURE_BENCH_PICTURE_BYTES (512,000, the most an item may hold) of text
// that does not compress. For each binary, on a database of its own that it
// migrated itself:
//
// - memory: a fresh server read by one client, then a fresh server read by
//   three at once, each client reading the list PICTURE_BENCH_READS (3)
//   times: the server's resident memory before the reads (after one list
//   without pictures) and its peak while they run, sampled every 10 ms;
// - first byte: the same list read by one client on one more server of each
//   binary, PICTURE_BENCH_ROUNDS (5) rounds in which the binaries take turns
//   to go first: each read's first byte and whole time, medians over the
//   rounds.
//
// Every read is checked whole (a 200 whose body holds every item). The
// environment: PICTURE_BENCH_SERVERS, "name=binary,name=binary,...";
// PICTURE_BENCH_ONLY, of memory and first-byte (both when unset). Run it
// with bench/picture_list_bench.sh. Figures are printed, never asserted.

#include "bench/bench_support.hpp"
#include "bench/fairness_support.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/testing.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace veltmark;
using namespace veltmark::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Binary {
    std::string name;
    std::string path;
    std::unique_ptr<testing::TestDatabase> database;
    std::optional<authtest::SignedInOwner> owner;
};

std::unique_ptr<testing::ServerProcess> startBinary(const Binary& b) {
    testing::ServerProcessOptions options;
    options.binary = b.path;
    options.env = {{"DATABASE_URL", b.database->url()}, {"APP_ENV", "production"}};
    return std::make_unique<testing::ServerProcess>(options);
}

/// One read of a list: its status, bytes, first byte and whole time.
struct Read {
    long status = 0;
    std::size_t bytes = 0;
    double firstMs = 0;
    double wholeMs = 0;
    /// The items counted in the body.
    std::size_t items = 0;
};

/// Counts the items of the answer as it streams by: one "image_name" key each.
struct Counter {
    std::size_t items = 0;
    std::string tail;
};

std::size_t countItems(char* data, std::size_t size, std::size_t count, void* user) {
    static constexpr std::string_view kKey = "\"image_name\":";
    auto* c = static_cast<Counter*>(user);
    const std::size_t n = size * count;
    // The tail is shorter than the key: a key found ends in this delivery.
    std::string window = c->tail;
    window.append(data, n);
    for (std::size_t at = window.find(kKey); at != std::string::npos; at = window.find(kKey, at + 1)) {
        ++c->items;
    }
    c->tail = window.substr(window.size() - std::min(window.size(), kKey.size() - 1));
    return n;
}

Read readList(const std::string& url, const std::map<std::string, std::string>& headers) {
    CURL* curl = curl_easy_init();
    curl_slist* list = curlHeaders(headers);
    Counter counter;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countItems);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &counter);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300000L);
    Read r;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        curl_off_t first = 0;
        curl_off_t whole = 0;
        curl_off_t bytes = 0;
        curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &first);
        curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &whole);
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
        r.firstMs = static_cast<double>(first) / 1000.0;
        r.wholeMs = static_cast<double>(whole) / 1000.0;
        r.bytes = static_cast<std::size_t>(bytes);
    }
    r.items = counter.items;
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return r;
}

std::string picturesUrl(const testing::ServerProcess& server) {
    return server.baseUrl() + "/api/stock/items?include_images=true";
}

/// `readers` clients reading the list `reads` times each, at once, on a
/// fresh server: its memory before and at its peak.
void memoryFigure(Binary& b, int readers, int reads, std::size_t items) {
    auto server = startBinary(b);
    const auto headers = b.owner->headers();
    // The server as it stands once it has answered a list.
    const Read warm = readList(server->baseUrl() + "/api/stock/items", headers);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = residentMb(server->pid());
    PeakResident peak(server->pid());
    std::vector<std::vector<Read>> got(static_cast<std::size_t>(readers));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; i < reads; ++i) {
                got[static_cast<std::size_t>(r)].push_back(readList(picturesUrl(*server), headers));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double top = peak.stop();
    int whole = 0;
    int all = 0;
    double mb = 0;
    for (const auto& reader : got) {
        for (const Read& r : reader) {
            ++all;
            whole += r.status == 200 && r.items == items ? 1 : 0;
            mb += static_cast<double>(r.bytes) / 1e6;
        }
    }
    fmt::print("{}: {} reader{} x {} reads: resident {:.1f} MB before, peak {:.1f} MB: +{:.1f} MB; {} of {} lists "
               "whole ({:.0f} MB in {:.1f} s, {:.0f} MB/s){}\n",
               b.name, readers, readers == 1 ? "" : "s", reads, before, top, top - before, whole, all, mb, seconds,
               mb / seconds, warm.status == 200 ? "" : fmt::format(" (warm-up answered {})", warm.status));
    std::fflush(stdout);
}

} // namespace

int main() {
    const char* serversText = std::getenv("PICTURE_BENCH_SERVERS");
    if (serversText == nullptr || *serversText == '\0') {
        fmt::print(stderr, "PICTURE_BENCH_SERVERS is not set (name=binary,name=binary,...)\n");
        return 2;
    }
    const int items = envInt("PICTURE_BENCH_ITEMS", 1100);
    const int pictureBytes = envInt("PICTURE_BENCH_PICTURE_BYTES", 512000);
    const int reads = envInt("PICTURE_BENCH_READS", 3);
    const int rounds = envInt("PICTURE_BENCH_ROUNDS", 5);
    const char* onlyText = std::getenv("PICTURE_BENCH_ONLY");
    const std::string only = onlyText != nullptr ? "," + std::string(onlyText) + "," : "";
    auto wanted = [&](const char* figure) {
        return only.empty() || only.find("," + std::string(figure) + ",") != std::string::npos;
    };
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const auto named = namedServers("PICTURE_BENCH_SERVERS", serversText, ',');
    if (!named) {
        return 2;
    }
    std::vector<Binary> binaries;
    for (const NamedServer& server : *named) {
        binaries.push_back({server.name, server.path});
    }
    for (Binary& b : binaries) {
        b.database = std::make_unique<testing::TestDatabase>(false);
        startBinary(b).reset();
        auto pool = b.database->pool();
        b.owner = authtest::createOwner(*pool, "pictures@example.com", "Picture Shop");
        fmt::print("seeding {} ({}): {} items with pictures of {} bytes...\n", b.name, b.path, items, pictureBytes);
        std::fflush(stdout);
        // One text of random hexadecimal digits, as little compressible as
        // base64 of a photograph, behind a data URL's head; each item's
        // begins with its own number.
        pool->exec("WITH picture AS (SELECT string_agg(md5(g::text || random()::text), '') AS text "
                   "FROM generate_series(1, $3::int / 32 + 1) g) "
                   "INSERT INTO stock_items (business_id, item_code, name, brand, category, tracking_type, "
                   "cost_price, selling_price, quantity, low_stock_threshold, image_name, image_data, notes, "
                   "created_at, updated_at) "
                   "SELECT $1, 'PIC-' || lpad(g::text, 5, '0'), 'Product ' || g, 'Brand ' || (g % 50), "
                   "'Category ' || (g % 20), 'bulk', 100 + g % 900, 150.5 + g % 900, g % 40, 5, 'p' || g || '.jpg', "
                   "left('data:image/jpeg;base64,' || g || picture.text, $3::int), 'bench item', "
                   "now() - make_interval(secs => g), now() - make_interval(secs => g) "
                   "FROM generate_series(1, $2::int) g, picture",
                   {b.owner->businessId, items, pictureBytes});
        pool->exec("VACUUM ANALYZE stock_items");
    }
    const auto count = static_cast<std::size_t>(items);
    fmt::print("target: peak at most +64 MB above the start for one reader and +128 MB for three; the first "
               "byte no later than twice the baseline's\n");

    if (wanted("memory")) {
        fmt::print("== memory: the list with pictures at full speed, a fresh server each time\n");
    }
    for (int readers : {1, 3}) {
        if (!wanted("memory")) {
            break;
        }
        for (Binary& b : binaries) {
            memoryFigure(b, readers, reads, count);
        }
    }

    if (!wanted("first-byte")) {
        return 0;
    }
    fmt::print("== first byte: one reader, {} rounds, the binaries taking turns to go first\n", rounds);
    std::vector<std::unique_ptr<testing::ServerProcess>> servers;
    for (const Binary& b : binaries) {
        servers.push_back(startBinary(b));
    }
    std::vector<std::vector<Read>> got(binaries.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < binaries.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(round)) % binaries.size();
            got[i].push_back(readList(picturesUrl(*servers[i]), binaries[i].owner->headers()));
        }
    }
    for (std::size_t i = 0; i < binaries.size(); ++i) {
        std::vector<double> first;
        std::vector<double> whole;
        std::string each;
        int ok = 0;
        for (const Read& r : got[i]) {
            first.push_back(r.firstMs);
            whole.push_back(r.wholeMs);
            ok += r.status == 200 && r.items == count ? 1 : 0;
            each += fmt::format("{}{:.1f}", each.empty() ? "" : ", ", r.firstMs);
        }
        fmt::print("{}: first byte median {:.1f} ms (each read: {}), whole median {:.0f} ms; {} of {} whole\n",
                   binaries[i].name, median(first), each, median(whole), ok, got[i].size());
    }
    return 0;
}
