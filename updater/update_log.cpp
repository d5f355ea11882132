/*
 * Writes time-stamped lines to the updater's log and turns durations into short texts. The
 * descriptor m_fd decides where a line goes: while it is open, line() writes to the file and to
 * standard output, and while it is -1, to standard error. setupLogging() sets it once the file is
 * open, and close() or the destructor resets it.
 */
#include "updater/update_log.hpp"

#include "updater/paths.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltmark::updater {
namespace fs = std::filesystem;

namespace {

// Writes all of `text`; a refused write is dropped, as a log must never stop the run.
void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        // An interrupted write is tried again, and a partial one continues with the rest. A result
        // of zero ends the loop, which could otherwise spin without progress.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string timestamp(bool withMicroseconds)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // localtime_r() need not read the time zone setting itself, so setupLogging() calls tzset()
    // before the first line goes to the file.
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    // The zeros in front are kept: 42,000 ns becomes ".000042".
    if (withMicroseconds)
        std::snprintf(text + n, sizeof text - n, ".%06ld", static_cast<long>(now.tv_nsec / 1000));
    return text;
}

// Appends the digits of `value` below 10^precision as a fraction, without its
// trailing zeros, and returns what is left above it.
std::uint64_t appendFraction(std::string& out, std::uint64_t value, int precision)
{
    // Digits come off the low end and are put in front of the earlier ones. With value
    // 48,002,100,000 and precision 9, the five low zeros are skipped, ".0021" is appended and 48
    // is returned. Precision 0 appends nothing.
    std::string digits;
    bool significant = false;
    for (int i = 0; i < precision; ++i) {
        int digit = static_cast<int>(value % 10);
        significant = significant || digit != 0;
        if (significant)
            digits.insert(digits.begin(), static_cast<char>('0' + digit));
        value /= 10;
    }
    if (significant)
        out += "." + digits;
    return value;
}

} // namespace

fs::path logFilePath()
{
    fs::path base = localAppDataDir();
    if (base.empty())
        base = tempDirectory();
    return base / "Veltmark" / "updater.log";
}

UpdateLog::~UpdateLog()
{
    close();
}

std::string UpdateLog::setupLogging()
{
    ::tzset();
    fs::path path = logFilePath();
    // Missing folders are made 0755; one that exists keeps its mode. A failure
    // here shows up as the open's error below.
    fs::path partial;
    // Each prefix of the path is tried in turn, from the root down; those that exist make mkdir()
    // fail without effect.
    for (const auto& part : path.parent_path()) {
        partial /= part;
        ::mkdir(partial.c_str(), 0755);
    }
    // O_APPEND keeps the lines of earlier runs, and O_CLOEXEC keeps the descriptor out of programs
    // started from this process.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return "open " + path.string() + ": " + std::strerror(errno);
    // A descriptor from an earlier call is released only after the new open succeeded.
    close();
    m_fd = fd;
    return {};
}

void UpdateLog::line(std::string_view message)
{
    // One text with one time stamp serves both targets, so the file and standard output carry
    // identical lines.
    if (m_fd >= 0) {
        std::string text = timestamp(true) + " " + std::string(message) + "\n";
        writeAll(m_fd, text);
        writeAll(STDOUT_FILENO, text);
    } else {
        writeAll(STDERR_FILENO, timestamp(false) + " " + std::string(message) + "\n");
    }
}

void UpdateLog::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string formatElapsed(std::chrono::nanoseconds elapsed)
{
    auto count = elapsed.count();
    bool negative = count < 0;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit the signed type.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string text;
    constexpr std::uint64_t kSecond = 1'000'000'000;
    if (u == 0)
        return "0s";
    if (u < kSecond) {
        // The precision is the number of decimal digits between nanoseconds and the unit: 1,500 ns
        // has precision 3 and gives "1.5µs".
        const char* unit = "ns";
        int precision = 0;
        if (u >= 1'000'000) {
            unit = "ms";
            precision = 6;
        } else if (u >= 1'000) {
            unit = "µs";
            precision = 3;
        }
        std::string fraction;
        std::uint64_t whole = appendFraction(fraction, u, precision);
        text = std::to_string(whole) + fraction + unit;
    } else {
        std::string fraction;
        std::uint64_t seconds = appendFraction(fraction, u, 9);
        // For 62.5 s the remainder 2 gives "2.5s", and the one full minute makes it "1m2.5s".
        // Smaller units stay even when zero: an hour is "1h0m0s".
        text = std::to_string(seconds % 60) + fraction + "s";
        std::uint64_t minutes = seconds / 60;
        if (minutes > 0) {
            text = std::to_string(minutes % 60) + "m" + text;
            std::uint64_t hours = minutes / 60;
            if (hours > 0)
                text = std::to_string(hours) + "h" + text;
        }
    }
    return negative ? "-" + text : text;
}

} // namespace veltmark::updater
