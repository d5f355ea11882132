/*
 * Lets tests wait by polling, on a condition of their own or on the scheduler state that /proc
 * shows for a thread.
 */
#include "lib/core/testing/testing.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace veltmark::testing {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tested before the deadline, so `done` runs at least once, even with a limit of zero.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int currentThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

bool threadAsleep(int tid) {
    // The state is the first field after the name, which is in parentheses
    // and may itself hold spaces.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may hold ')' too, so search from the end: in "7 (a) b) S" the last one is at 7 and
    // the state at 9.
    const std::size_t nameEnd = stat.rfind(')');
    // A thread that has ended leaves nothing to read and counts as not asleep.
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) {
        return false;
    }
    const char state = stat[nameEnd + 2];
    return state == 'S' || state == 'D';
}

} // namespace veltmark::testing
