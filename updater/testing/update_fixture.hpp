#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace veltmark::updater::testing {

namespace fs = std::filesystem;

/// What one run of the updater left behind.
struct UpdaterRun {
    pid_t pid = 0;
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// A throw-away world for the updater: an installation folder with stand-in
/// `Veltmark` and `server` programs, a second folder with programs of the same
/// names, a local application-data folder for the log and a temporary folder.
class UpdateFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Copies the stand-in program to `folder/name`.
    fs::path installStandIn(const fs::path& folder, const std::string& name);

    /// Starts `program --run` with `extra` flags and returns once it runs.
    /// With `asUser` above 0 (root only), it runs as that user.
    pid_t startStandIn(const fs::path& program, const std::vector<std::string>& extra = {}, uid_t asUser = 0);

    /// A started stand-in's end: its wait status, or -1 while it still runs
    /// after `patience`.
    int reap(pid_t pid, std::chrono::milliseconds patience = kPatience);
    bool stillRuns(pid_t pid);

    /// A folder made like the app's download folder: mode 0700 under TMPDIR.
    fs::path privateDownloadFolder();

    /// A fake installer script that records its arguments to installerArgsFile()
    /// and ends with `exitCode`; signed with the development key when `sign`.
    fs::path writeInstaller(const fs::path& folder, int exitCode = 0, bool sign = true);
    fs::path installerArgsFile() const { return m_root / "installer_args.txt"; }

    /// Runs an updater binary with `args`, at most `kPatience`.
    UpdaterRun runUpdater(const std::vector<std::string>& args, const fs::path& binary = kUnderTest);

    /// The messages of updater.log, each line checked for its time stamp.
    std::vector<std::string> logMessages() const;
    fs::path logFile() const { return m_localAppData / "Veltmark" / "updater.log"; }

    /// The lines of launches.txt in `folder` once the restarted stand-in wrote
    /// `atLeast` (waits up to `kPatience`), else those there are.
    std::vector<std::string> launchesIn(const fs::path& folder, std::size_t atLeast = 1);

    /// The standard flags of the desktop app's hand-over.
    std::vector<std::string> handOverArgs(std::int64_t pid, const fs::path& installer) const;

    /// How long the fixture waits for a process or a file before it calls it
    /// missing: far beyond what any machine needs.
    static constexpr std::chrono::seconds kPatience{120};

    static const fs::path kUnderTest;
    static const fs::path kShipped;

    fs::path m_root;
    fs::path m_install;
    fs::path m_other;
    fs::path m_localAppData;
    fs::path m_tmp;
    std::vector<std::pair<std::string, std::string>> m_extraEnv;
    /// Runs the updater as a detached app would: no standard input or error,
    /// and standard output a pipe that nobody reads any more.
    bool m_deadOutput = false;

private:
    std::vector<pid_t> m_children;
    int m_readyCount = 0;
};

/// Compares messages one by one; an expected entry starting with "~" is a
/// regular expression the whole message must match.
void expectMessages(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

std::string readFile(const fs::path& path);
std::vector<std::string> splitLines(const std::string& text);

} // namespace veltmark::updater::testing
