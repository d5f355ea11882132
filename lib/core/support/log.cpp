#include "lib/core/support/log.hpp"
#include "lib/core/support/log_writer.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

/// The lines handed to the background writer, and its thread.
struct Queue {
    std::mutex m;
    std::condition_variable work;     // the writer waits for lines
    std::condition_variable progress; // senders wait for room or their line
    std::vector<Entry> pending;
    std::size_t pendingBytes = 0;
    std::uint64_t handed = 0;  // lines taken so far
    std::uint64_t written = 0; // of them, written so far
    std::uint64_t dropped = 0; // lines dropped since the last report
    bool running = false;
    bool stopping = false;
    bool lingering = false; // the writer looks for lines on its own
    static constexpr std::chrono::milliseconds kLinger{5};
    std::thread thread;

    void run();
    void send(Entry e, bool waitWritten);
};

Queue& queue() {
    // Never destroyed: lines may still come while the process ends.
    static Queue* q = new Queue;
    return *q;
}

void Queue::run() {
    std::vector<Entry> batch;
    std::string out;
    Stamp stamp;
    for (;;) {
        std::unique_lock lock(m);
        // While lines keep coming the writer looks for them every few
        // milliseconds, so that handing one over costs the request no wake-up
        // of this thread; after a quiet spell it sleeps until woken.
        if (!work.wait_for(lock, kLinger, [&] { return !pending.empty() || stopping; })) {
            lingering = false;
            work.wait(lock, [&] { return !pending.empty() || stopping; });
        }
        lingering = true;
        if (pending.empty()) {
            // Stopping with nothing left: from now on lines are written at once.
            running = false;
            lock.unlock();
            progress.notify_all();
            return;
        }
        batch.swap(pending);
        pendingBytes = 0;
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
        written += batch.size();
        lock.unlock();
        progress.notify_all();
        batch.clear();
        if (out.capacity() > (1 << 20)) {
            out.shrink_to_fit();
        }
    }
}

void Queue::send(Entry e, bool waitWritten) {
    std::unique_lock lock(m);
    if (!running) {
        lock.unlock();
        writeNow(e);
        return;
    }
    if (!waitWritten && pendingBytes >= BackgroundWriter::kMaxQueuedBytes) {
        const bool room = progress.wait_for(lock, std::chrono::milliseconds(BackgroundWriter::kMaxWaitMs), [&] {
            return !running || pendingBytes < BackgroundWriter::kMaxQueuedBytes;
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
    pendingBytes += e.text.size();
    pending.push_back(std::move(e));
    const std::uint64_t mine = ++handed;
    if ((pending.size() == 1 && !lingering) || waitWritten) {
        work.notify_one();
    }
    if (waitWritten) {
        progress.wait(lock, [&] { return written >= mine || !running; });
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

void post(std::string_view text) {
    queue().send(Entry{STDERR_FILENO, std::time(nullptr), std::string(text)}, false);
}

void postOut(std::string text) {
    queue().send(Entry{STDOUT_FILENO, 0, std::move(text)}, false);
}

BackgroundWriter::BackgroundWriter() {
    Queue& q = queue();
    std::lock_guard lock(q.m);
    q.running = true;
    q.stopping = false;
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
