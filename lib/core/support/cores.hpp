#pragma once

// How many cores the process may run on: the cores of its affinity mask,
// bounded by the CPU limit of its control group (a container's or a
// service's quota). The machine's own count says nothing of either.

#include <filesystem>
#include <optional>

namespace veltmark::cores {

/// The cores the calling thread may be scheduled on (its affinity mask); at
/// least 1.
int affinity();

/// The CPU limit, in cores, that the control group files give for the
/// process whose membership `procCgroup` lists (the form of
/// /proc/self/cgroup), with the hierarchies mounted below `cgroupRoot`: the
/// smallest limit of its group and the groups above it, from "cpu.max"
/// (version 2) or "cpu.cfs_quota_us" over "cpu.cfs_period_us" (version 1).
/// None when no group sets one.
std::optional<double> cgroupLimit(const std::filesystem::path& procCgroup, const std::filesystem::path& cgroupRoot);

/// The cores the process may use: its affinity, bounded by its control
/// group's limit rounded up; at least 1.
int usable(const std::filesystem::path& procCgroup, const std::filesystem::path& cgroupRoot);

/// `usable` for this process (/proc/self/cgroup, /sys/fs/cgroup), counted
/// once, at the first call.
int usable();

} // namespace veltmark::cores
