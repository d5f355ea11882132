// Guarantees the count of cores the process may use follows its affinity
// and its control group's CPU limit (both versions, the group's and those
// above it), never the machine's own count.
#include "lib/core/support/cores.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace veltmark::cores {
namespace {

namespace fs = std::filesystem;

/// A folder of fake control group files, removed at the end.
class FakeGroups {
public:
    // The process id keeps test processes running side by side apart. Objects within one process
    // share the folder, so only one may live at a time.
    FakeGroups() : m_dir(fs::temp_directory_path() / ("cores-test-" + std::to_string(::getpid()))) {
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "root");
    }
    ~FakeGroups() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    void write(const std::string& relative, const std::string& content) {
        const fs::path file = m_dir / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the content can be read
        // right after. Writing the same file again replaces it.
        std::ofstream(file) << content;
    }
    fs::path membership() const { return m_dir / "cgroup"; }
    fs::path root() const { return m_dir / "root"; }

private:
    fs::path m_dir;
};

TEST(Cores, ControlGroupLimits) {
    struct Case {
        const char* name;
        // Null means that no membership file is written at all.
        const char* membership;
        std::vector<std::pair<const char*, const char*>> files;
        std::optional<double> limit;
    };
    // The expected limits are exact in binary (150000 / 100000 = 1.5), so they can be compared for
    // equality. The first v1 case also has a memory line, which must be passed over; the second
    // has no folder under the joint name, so the lookup falls back to "cpu".
    const Case cases[] = {
        {"v2 quota of one and a half cores", "0::/shop/server\n",
         {{"root/shop/server/cpu.max", "150000 100000\n"}}, 1.5},
        {"v2 without a limit", "0::/shop/server\n", {{"root/shop/server/cpu.max", "max 100000\n"}}, std::nullopt},
        {"v2 limit of a group above", "0::/shop/server\n",
         {{"root/shop/server/cpu.max", "max 100000\n"}, {"root/shop/cpu.max", "200000 100000\n"}}, 2.0},
        {"v2 the smallest of the group's and the ones above", "0::/shop/server\n",
         {{"root/shop/server/cpu.max", "50000 100000\n"}, {"root/shop/cpu.max", "400000 100000\n"}}, 0.5},
        {"v2 container root", "0::/\n", {{"root/cpu.max", "200000 100000\n"}}, 2.0},
        {"v2 no files", "0::/shop\n", {}, std::nullopt},
        {"v2 unreadable text", "0::/shop\n", {{"root/shop/cpu.max", "lots\n"}}, std::nullopt},
        {"v1 quota", "12:memory:/shop\n4:cpu,cpuacct:/shop\n",
         {{"root/cpu,cpuacct/shop/cpu.cfs_quota_us", "300000\n"},
          {"root/cpu,cpuacct/shop/cpu.cfs_period_us", "100000\n"}},
         3.0},
        {"v1 mounted as cpu", "4:cpuacct,cpu:/shop\n",
         {{"root/cpu/shop/cpu.cfs_quota_us", "100000\n"}, {"root/cpu/shop/cpu.cfs_period_us", "100000\n"}}, 1.0},
        {"v1 without a limit", "4:cpu,cpuacct:/shop\n",
         {{"root/cpu,cpuacct/shop/cpu.cfs_quota_us", "-1\n"},
          {"root/cpu,cpuacct/shop/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"no membership file", nullptr, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so no file of the case before can supply a limit.
        FakeGroups groups;
        if (c.membership != nullptr) {
            groups.write("cgroup", c.membership);
        }
        for (const auto& [file, content] : c.files) {
            groups.write(file, content);
        }
        EXPECT_EQ(cgroupLimit(groups.membership(), groups.root()), c.limit);
    }
}

TEST(Cores, UsableCoresAreTheAffinityBoundedByTheLimitRoundedUp) {
    // On a thread of its own, bound to one or two of the cores the test may
    // use, so that the counts do not depend on the machine.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int available = CPU_COUNT(&mine);
    for (const int bound : {1, 2}) {
        // A machine that grants a single core runs the first round only.
        if (bound > available) {
            continue;
        }
        SCOPED_TRACE(bound);
        // Affinity set with id 0 applies to the calling thread alone, so the test's main thread
        // keeps its mask for the next round.
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            // Takes the first cores that are set in the allowed mask, which need not be numbered
            // from 0 or in sequence.
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < bound; ++cpu) {
                if (CPU_ISSET(cpu, &mine)) {
                    CPU_SET(cpu, &set);
                    ++taken;
                }
            }
            // A failed assertion leaves only this lambda; the thread is still joined.
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            EXPECT_EQ(affinity(), bound);

            FakeGroups groups;
            groups.write("cgroup", "0::/shop\n");
            // The form with paths is called, since the one without arguments keeps its first
            // result and would miss the rewritten files.
            EXPECT_EQ(usable(groups.membership(), groups.root()), bound) << "no limit";
            groups.write("root/shop/cpu.max", "10000 100000\n");
            EXPECT_EQ(usable(groups.membership(), groups.root()), 1) << "a tenth of a core is one";
            // 1.5 rounds up to 2, which limits neither a thread bound to one core nor one bound to
            // two.
            groups.write("root/shop/cpu.max", "150000 100000\n");
            EXPECT_EQ(usable(groups.membership(), groups.root()), bound) << "one and a half";
            groups.write("root/shop/cpu.max", "800000 100000\n");
            EXPECT_EQ(usable(groups.membership(), groups.root()), bound) << "a limit above the affinity";
        }).join();
    }
}

} // namespace
} // namespace veltmark::cores
