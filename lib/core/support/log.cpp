#include "lib/core/support/log.hpp"
#include "lib/core/support/log_writer.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace veltmark::log {
namespace {

/// One piece of log output: a line for standard error, stamped when it was
/// handed over, or text for standard output written as it is.
struct Entry {
    int fd = STDERR_FILENO;
    std::time_t when = 0;
    std::string text;
    std::uint64_t order = 0; // across every thread's handing over
};

/// "YYYY/MM/DD HH:MM:SS " in local time, remembered for the last second
/// asked.
class Stamp {
public:
    std::string_view of(std::time_t when) {
        if (when != m_when || m_size == 0) {
            std::tm local{};
            localtime_r(&when, &local);
            m_size = std::strftime(m_text, sizeof m_text, "%Y/%m/%d %H:%M:%S ", &local);
            m_when = when;
        }
        return {m_text, m_size};
    }

private:
    std::time_t m_when = 0;
    char m_text[32] = {};
    std::size_t m_size = 0;
};

void append(std::string& out, const Entry& e, Stamp& stamp) {
    if (e.fd != STDERR_FILENO) {
        out.append(e.text);
        return;
    }
    out.append(stamp.of(e.when));
    out.append(e.text);
    if (e.text.empty() || e.text.back() != '\n') {
        out.push_back('\n');
    }
}

void writeAll(int fd, const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w <= 0) {
            return;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

/// Writes the entry at once; lines from concurrent threads never interleave.
void writeNow(const Entry& e) {
    static std::mutex m;
    Stamp stamp;
    std::string out;
    append(out, e, stamp);
    std::lock_guard lock(m);
    writeAll(e.fd, out);
}

/// The lines one thread has handed over and the writer has not taken yet:
/// a thread hands a line over under its own mutex, so that threads handing
/// lines over at once never wait on each other.
struct Shard {
    std::mutex m;
    std::vector<Entry> entries;
    bool free = false; // its thread has ended (under the queue's `shardsMutex`)
};

/// The lines handed to the background writer, and its thread.
struct Queue {
    std::mutex m;
    std::condition_variable work;     // the writer waits for lines
    std::condition_variable progress; // senders wait for room or their line
    std::vector<Entry> pending;       // lines handed over under `m`
    std::uint64_t taken = 0;          // batches taken so far
    std::uint64_t done = 0;           // of them, written so far
    std::uint64_t dropped = 0;        // lines dropped since the last report
    bool running = false;
    bool stopping = false;
    static constexpr std::chrono::milliseconds kLinger{5};
    std::thread thread;

    // Every thread's shard (under `shardsMutex`); each thread's own is
    // written to while `running`, read under the shard's mutex.
    std::mutex shardsMutex;
    std::vector<Shard*> shards;
    std::atomic<bool> shardsOpen{false};
    // The writer looks for lines on its own, every `kLinger`.
    std::atomic<bool> lingering{false};
    // What waits, in the shards and `pending`: lines and bytes.
    std::atomic<std::size_t> waitingLines{0};
    std::atomic<std::size_t> waitingBytes{0};
    std::atomic<std::uint64_t> nextOrder{0};

    void run();
    void send(Entry e, bool waitWritten);
    bool sendToShard(Entry& e);
    /// Takes every line waiting, in the order handed over; under `m`.
    void takeAll(std::vector<Entry>& batch);
    bool anyWaiting() const { return waitingLines.load() > 0 || stopping; }
};

Queue& queue() {
    // Never destroyed: lines may still come while the process ends.
    static Queue* q = new Queue;
    return *q;
}

// A thread's shard; when the thread ends, another takes it over (the lines
// still in it are taken in their turn).
class ShardHold {
public:
    explicit ShardHold(Queue& q) : m_queue(q) {
        std::lock_guard lock(q.shardsMutex);
        for (Shard* shard : q.shards) {
            if (shard->free) {
                shard->free = false;
                m_shard = shard;
                return;
            }
        }
        // Kept for the process's life.
        m_shard = new Shard;
        q.shards.push_back(m_shard);
    }
    ~ShardHold() {
        std::lock_guard lock(m_queue.shardsMutex);
        m_shard->free = true;
    }
    ShardHold(const ShardHold&) = delete;
    ShardHold& operator=(const ShardHold&) = delete;
    Shard& shard() { return *m_shard; }

private:
    Queue& m_queue;
    Shard* m_shard = nullptr;
};

Shard& myShard(Queue& q) {
    thread_local ShardHold mine(q);
    return mine.shard();
}

bool Queue::sendToShard(Entry& e) {
    Shard& shard = myShard(*this);
    const std::size_t bytes = e.text.size();
    {
        std::lock_guard lock(shard.m);
        // Checked under the shard's mutex: the writer closes the shards
        // before it takes their last lines.
        if (!shardsOpen.load(std::memory_order_acquire)) {
            return false;
        }
        e.order = nextOrder.fetch_add(1);
        shard.entries.push_back(std::move(e));
        waitingBytes.fetch_add(bytes);
        waitingLines.fetch_add(1);
    }
    // A writer that has stopped looking on its own is woken.
    if (!lingering.load()) {
        std::lock_guard lock(m);
        work.notify_one();
    }
    return true;
}

void Queue::takeAll(std::vector<Entry>& batch) {
    // With `m` and every shard's mutex held at once, every line handed over
    // so far is taken and none later: the order holds across batches.
    std::lock_guard shardsLock(shardsMutex);
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(shards.size());
    for (Shard* shard : shards) {
        locks.emplace_back(shard->m);
    }
    batch.swap(pending);
    for (Shard* shard : shards) {
        std::move(shard->entries.begin(), shard->entries.end(), std::back_inserter(batch));
        shard->entries.clear();
        if (shard->entries.capacity() > 4096) {
            std::vector<Entry>().swap(shard->entries);
        }
    }
    locks.clear();
    std::size_t bytes = 0;
    for (const Entry& e : batch) {
        bytes += e.text.size();
    }
    waitingLines.fetch_sub(batch.size());
    waitingBytes.fetch_sub(bytes);
    const auto earlier = [](const Entry& a, const Entry& b) { return a.order < b.order; };
    if (!std::is_sorted(batch.begin(), batch.end(), earlier)) {
        std::sort(batch.begin(), batch.end(), earlier);
    }
}

void Queue::run() {
    std::vector<Entry> batch;
    std::string out;
    Stamp stamp;
    for (;;) {
        std::unique_lock lock(m);
        // While lines keep coming the writer looks for them every few
        // milliseconds, so that handing one over costs the request no wake-up
        // of this thread; after a quiet spell it sleeps until woken. A sender
        // that finds it no longer looking on its own wakes it.
        if (!work.wait_for(lock, kLinger, [&] { return anyWaiting(); })) {
            lingering.store(false);
            work.wait(lock, [&] { return anyWaiting(); });
        }
        lingering.store(true);
        if (stopping) {
            // From now on lines are written at once; those handed over so far
            // are written first.
            shardsOpen.store(false, std::memory_order_release);
        }
        takeAll(batch);
        if (batch.empty()) {
            if (!stopping) {
                continue;
            }
            // Stopping with nothing left.
            running = false;
            lock.unlock();
            progress.notify_all();
            return;
        }
        ++taken;
        const std::uint64_t lost = std::exchange(dropped, 0);
        lock.unlock();
        progress.notify_all();

        // Each output gets one write per batch, its pieces in the order
        // they were handed over: a request's access line and profile line
        // go to different outputs, and alternating between them would cost
        // a write for every line.
        for (const int fd : {STDERR_FILENO, STDOUT_FILENO}) {
            for (const Entry& e : batch) {
                if (e.fd == fd) {
                    append(out, e, stamp);
                }
            }
            if (!out.empty()) {
                writeAll(fd, out);
                out.clear();
            }
        }
        if (lost > 0) {
            Entry report{STDERR_FILENO, std::time(nullptr),
                         "[Log] " + std::to_string(lost) + " log lines dropped: the log output did not keep up"};
            append(out, report, stamp);
            writeAll(STDERR_FILENO, out);
            out.clear();
        }
        lock.lock();
        ++done;
        lock.unlock();
        progress.notify_all();
        batch.clear();
        if (out.capacity() > (1 << 20)) {
            out.shrink_to_fit();
        }
    }
}

void Queue::send(Entry e, bool waitWritten) {
    // The common case: room in the queue, handed over through the thread's
    // own shard.
    if (!waitWritten && waitingBytes.load() < BackgroundWriter::kMaxQueuedBytes && sendToShard(e)) {
        return;
    }
    std::unique_lock lock(m);
    if (!running) {
        lock.unlock();
        writeNow(e);
        return;
    }
    if (!waitWritten && waitingBytes.load() >= BackgroundWriter::kMaxQueuedBytes) {
        const bool room = progress.wait_for(lock, std::chrono::milliseconds(BackgroundWriter::kMaxWaitMs), [&] {
            return !running || waitingBytes.load() < BackgroundWriter::kMaxQueuedBytes;
        });
        if (!room) {
            ++dropped;
            return;
        }
        if (!running) {
            lock.unlock();
            writeNow(e);
            return;
        }
    }
    e.order = nextOrder.fetch_add(1);
    waitingBytes.fetch_add(e.text.size());
    waitingLines.fetch_add(1);
    pending.push_back(std::move(e));
    // Its line goes in the next batch the writer takes.
    const std::uint64_t mine = taken + 1;
    if (!lingering.load() || waitWritten) {
        work.notify_one();
    }
    if (waitWritten) {
        progress.wait(lock, [&] { return done >= mine || !running; });
    }
}

} // namespace

void line(std::string_view text) {
    queue().send(Entry{STDERR_FILENO, std::time(nullptr), std::string(text)}, true);
}

void fatalLine(std::string_view text) {
    line(text);
    std::_Exit(1);
}

void post(std::string text) {
    queue().send(Entry{STDERR_FILENO, std::time(nullptr), std::move(text)}, false);
}

void postOut(std::string text) {
    queue().send(Entry{STDOUT_FILENO, 0, std::move(text)}, false);
}

BackgroundWriter::BackgroundWriter() {
    Queue& q = queue();
    std::lock_guard lock(q.m);
    q.running = true;
    q.stopping = false;
    q.shardsOpen.store(true, std::memory_order_release);
    q.thread = std::thread([&q] { q.run(); });
}

BackgroundWriter::~BackgroundWriter() {
    Queue& q = queue();
    {
        std::lock_guard lock(q.m);
        q.stopping = true;
    }
    q.work.notify_one();
    q.thread.join();
}

} // namespace veltmark::log
