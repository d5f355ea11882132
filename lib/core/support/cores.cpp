/*
 * Works out a core count from two sources: the scheduler's affinity mask and the CPU quota in the
 * control group files. Each line of the membership file names a group; its directory and those
 * above it are read, and the smallest limit found wins. Files that are missing or unreadable count
 * as no limit, so the affinity alone then decides.
 */
#include "lib/core/support/cores.hpp"

#include "lib/core/support/text.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::cores {
namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

// Accepts a number only if printing it gives the same text back: "150000" passes, "100ms" and
// "007" do not. "-1" passes too, so callers check the sign themselves.
std::optional<long long> wholeNumber(std::string_view s) {
    s = text::trim(s);
    auto n = text::leadingInt(s);
    if (!n || std::to_string(*n) != s) {
        return std::nullopt;
    }
    return *n;
}

/// Version 2: "cpu.max" holds "<quota> <period>" or "max <period>".
std::optional<double> v2Limit(const std::filesystem::path& dir) {
    const auto line = firstLine(dir / "cpu.max");
    if (!line) {
        return std::nullopt;
    }
    std::istringstream words(*line);
    std::string quota;
    std::string period;
    words >> quota >> period;
    const auto q = wholeNumber(quota);
    // A quota without a period is taken over 100000: "50000" alone gives 0.5 cores.
    const auto p = period.empty() ? std::optional<long long>(100000) : wholeNumber(period);
    if (!q || !p || *q <= 0 || *p <= 0) {
        return std::nullopt; // "max", or nothing readable
    }
    return static_cast<double>(*q) / static_cast<double>(*p);
}

/// Version 1: "cpu.cfs_quota_us" (-1 for none) over "cpu.cfs_period_us".
std::optional<double> v1Limit(const std::filesystem::path& dir) {
    const auto quota = firstLine(dir / "cpu.cfs_quota_us");
    const auto period = firstLine(dir / "cpu.cfs_period_us");
    if (!quota || !period) {
        return std::nullopt;
    }
    const auto q = wholeNumber(*quota);
    const auto p = wholeNumber(*period);
    if (!q || !p || *q <= 0 || *p <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(*q) / static_cast<double>(*p);
}

/// The smallest limit of the group at `mount` + `group` and of the groups
/// above it, up to the mount itself.
template <typename Read>
std::optional<double> smallestUpwards(const std::filesystem::path& mount, std::string_view group, Read read) {
    std::optional<double> smallest;
    std::filesystem::path dir = mount;
    std::vector<std::filesystem::path> dirs{dir};
    // "/shop/server" yields the mount, mount/shop and mount/shop/server. Dropping ".." keeps every
    // directory at or below the mount.
    for (const std::string& part : text::split(group, '/')) {
        if (part.empty() || part == "." || part == "..") {
            continue;
        }
        dir /= part;
        dirs.push_back(dir);
    }
    for (const auto& d : dirs) {
        if (auto limit = read(d); limit && (!smallest || *limit < *smallest)) {
            smallest = limit;
        }
    }
    return smallest;
}

} // namespace

int affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails, for one, when the kernel's mask is larger than `cpu_set_t`; one core is then the
    // cautious answer.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&set));
}

std::optional<double> cgroupLimit(const std::filesystem::path& procCgroup, const std::filesystem::path& cgroupRoot) {
    std::ifstream in(procCgroup);
    std::optional<double> smallest;
    const auto keep = [&](std::optional<double> limit) {
        if (limit && (!smallest || *limit < *smallest)) {
            smallest = limit;
        }
    };
    // Lines of "<id>:<controllers>:<path>"; "0::<path>" is version 2.
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find(':');
        // Without a first colon, `first + 1` would wrap round to 0 and search the line again from
        // its start.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // Everything after the second colon, since a group's path may hold colons itself.
        const std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            keep(smallestUpwards(cgroupRoot, group, v2Limit));
            continue;
        }
        const std::vector<std::string> names = text::split(controllers, ',');
        // Whole names are compared, so "cpuset" or "cpuacct" alone does not count as "cpu".
        if (std::find(names.begin(), names.end(), "cpu") == names.end()) {
            continue;
        }
        // Mounted under the controllers' joint name, or under "cpu" alone.
        for (const std::string& mount : {controllers, std::string("cpu")}) {
            std::error_code ec;
            if (std::filesystem::is_directory(cgroupRoot / mount, ec)) {
                keep(smallestUpwards(cgroupRoot / mount, group, v1Limit));
                // The first directory that exists is used, even if it holds no limit.
                break;
            }
        }
    }
    return smallest;
}

int usable(const std::filesystem::path& procCgroup, const std::filesystem::path& cgroupRoot) {
    int cores = affinity();
    if (auto limit = cgroupLimit(procCgroup, cgroupRoot)) {
        // Rounded up so that a part of a core can be used: 1.5 gives 2 and 0.1 gives 1, but never
        // more than the affinity.
        cores = std::min(cores, std::max(1, static_cast<int>(std::ceil(*limit))));
    }
    return cores;
}

int usable() {
    // Initialised once even when threads call together. The mask is that of the first calling
    // thread, and later changes of mask or quota are not seen.
    static const int cores = usable("/proc/self/cgroup", "/sys/fs/cgroup");
    return cores;
}

} // namespace veltmark::cores
