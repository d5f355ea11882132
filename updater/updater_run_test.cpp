// Guarantees the updater's whole run against real processes and files: what it
// logs, how it waits for and stops the app, that it stops only this
// installation's programs, runs only a correctly signed installer with "/S",
// starts the app again, deletes only a downloaded installer, and its exit codes.
#include "updater/testing/signing.hpp"
#include "updater/testing/update_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltmark::updater::testing {
namespace {
using namespace std::chrono_literals;

const std::string kBanner = "==================================================";
const std::string kTag = "[Veltmark_Updater] ";

using UpdaterRunTest = UpdateFixture;

// These seven lines take indexes 0 to 6 of a fresh log, so the tests that read messages by number
// find the first step of the run at index 7. It describes a run without -version, which adds a
// line of its own.
std::vector<std::string> headerBlock(const UpdaterRun& run, std::int64_t pid, const std::string& installer,
                                     const std::string& exe, const std::string& dir)
{
    return {kBanner,
            kTag + "Out-of-Process Update Controller started (PID: " + std::to_string(run.pid) + ")",
            kTag + "Parent PID: " + std::to_string(pid),
            kTag + "Installer: " + installer,
            kTag + "Target EXE: " + exe,
            kTag + "Target Dir: " + dir,
            kBanner};
}

// Looks for `text` anywhere within a line, so the beginning of a message is enough.
bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(UpdaterRunTest, AppliesAnUpdateFromStartToEnd)
{
    // It ends by itself during the run. An ended child keeps its process id until its parent waits
    // for it, so the id handed to the updater stays taken until reap() below.
    pid_t app = startStandIn(m_install / "Veltmark", {"--exit-after-ms=300"});
    pid_t server = startStandIn(m_install / "server");
    // Same program names as in the installation, in another folder: the path is what tells these
    // apart from the ones to be stopped.
    pid_t otherApp = startStandIn(installStandIn(m_other, "Veltmark"));
    pid_t otherServer = startStandIn(installStandIn(m_other, "server"));
    fs::path installer = writeInstaller(privateDownloadFolder());

    auto args = handOverArgs(app, installer);
    args.push_back("-version=1.6.0");
    UpdaterRun run = runUpdater(args);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string exe = (m_install / "Veltmark").string();
    std::vector<std::string> expected = headerBlock(run, app, installer.string(), exe, m_install.string());
    // The version line belongs behind the banner and the "started" line, at index 2, and moves the
    // rest of the header down by one.
    expected.insert(expected.begin() + 2, kTag + "Applying version: 1.6.0");
    expected.insert(expected.end(), {
        kTag + "Waiting for parent process " + std::to_string(app) + " to terminate...",
        kTag + "Parent process " + std::to_string(app) + " terminated cleanly.",
        kTag + "Ensuring all backend and Veltmark processes are stopped...",
        kTag + "Executing installer in silent mode: " + installer.string() + " /S",
        "~\\[Veltmark_Updater\\] Installer completed successfully in [0-9.]+(ms|µs|s)\\.",
        kTag + "Checking target executable: " + exe,
        kTag + "Relaunching application via ShellExecute: " + exe,
        kTag + "Application launched successfully via ShellExecute.",
        kTag + "Update sequence completed. Exiting updater controller.",
    });
    expectMessages(logMessages(), expected);
    // Standard output carries the same lines as the file.
    EXPECT_EQ(run.out, readFile(logFile()));

    // The app ended by itself; the installation's back end was killed; the
    // programs of the same names elsewhere still run.
    int appStatus = reap(app);
    // Exit code 0 shows that the app was left to finish: a signal from the updater would appear as
    // WIFSIGNALED.
    EXPECT_TRUE(WIFEXITED(appStatus) && WEXITSTATUS(appStatus) == 0);
    int serverStatus = reap(server);
    EXPECT_TRUE(WIFSIGNALED(serverStatus) && WTERMSIG(serverStatus) == SIGKILL) << serverStatus;
    EXPECT_TRUE(stillRuns(otherApp));
    EXPECT_TRUE(stillRuns(otherServer));

    // The installer got exactly one argument, "/S".
    EXPECT_EQ(splitLines(readFile(installerArgsFile())), (std::vector<std::string>{"1", "/S"}));
    // The app was started again from its folder, without arguments, in a
    // session apart from the updater's.
    auto launches = launchesIn(m_install);
    // launchesIn() has waited for the first line, as the app starts apart from the updater. Two
    // lines here would mean that it was started twice.
    ASSERT_EQ(launches.size(), 1u);
    std::smatch launch;
    ASSERT_TRUE(std::regex_match(launches[0], launch, std::regex("cwd=(.*) args=0 sid=([0-9]+)"))) << launches[0];
    EXPECT_EQ(launch[1], m_install.string());
    // runUpdater() does not open a new session, so the updater shares the session of this test. A
    // different id shows that the app was detached from it.
    EXPECT_NE(std::stol(launch[2]), static_cast<long>(::getsid(0)));
    // The downloaded installer and its signature are gone.
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_FALSE(fs::exists(installer.string() + ".sig"));
}

TEST_F(UpdaterRunTest, StopsAnAppThatDoesNotEnd)
{
    // `signal` is the one that must have ended the app. A null `afterTerminateMs` leaves the
    // variable unset, so the updater keeps its own pause.
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        int signal;
        // The pause after the request to end: an app that ends when asked
        // has all the time it needs, one that ignores it is killed after it.
        const char* afterTerminateMs;
    };
    const Case cases[] = {
        {"ends when asked", {}, SIGTERM, nullptr},
        {"ignores the request", {"--ignore-term"}, SIGKILL, "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The updater appends to its log, so the old file has to go for the indexes below to count
        // from this run's banner.
        fs::remove(logFile());
        // The wait for the app is what this test is about: a short one, which
        // the app, never ending by itself, always outlasts.
        m_extraEnv = {{"VELTMARK_UPDATER_PARENT_WAIT_MS", "2000"}};
        if (c.afterTerminateMs)
            m_extraEnv.emplace_back("VELTMARK_UPDATER_AFTER_TERMINATE_MS", c.afterTerminateMs);
        // The app runs from elsewhere, so only the wait for its id can stop it.
        pid_t app = startStandIn(installStandIn(m_other, "Veltmark"), c.flags);
        // The installer is valid, so the run goes on past the forced stop and also has to restart
        // the app.
        fs::path installer = writeInstaller(privateDownloadFolder());
        UpdaterRun run = runUpdater(handOverArgs(app, installer));

        EXPECT_EQ(run.exitCode, 0);
        auto messages = logMessages();
        // Guards the two reads below: index 9 needs at least ten messages.
        ASSERT_GT(messages.size(), 9u);
        // Index 7 holds the "Waiting for parent process" line, so the outcome of the wait is at 8.
        // The 2000 ms set above appear as "2s".
        EXPECT_EQ(messages[8], kTag + "Parent process " + std::to_string(app)
                                   + " did not exit in 2s (result: 0x102). Forcing termination...");
        EXPECT_EQ(messages[9], kTag + "Ensuring all backend and Veltmark processes are stopped...");
        int status = reap(app);
        // With SIGTERM ignored only SIGKILL can end the app, so the signal in the wait status
        // tells which of the two steps stopped it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(launchesIn(m_install).size(), 1u);
        fs::remove(m_install / "launches.txt");
    }
}

// The test build waits an hour for an app: a run that waited for one would
// not end within the run's limit.
TEST_F(UpdaterRunTest, DoesNotWaitForAnAppThatIsGoneOrNotNamed)
{
    pid_t gone = startStandIn(installStandIn(m_other, "Veltmark"), {"--exit-after-ms=0"});
    // Collecting the status frees the process id. Without this the ended child would still exist
    // for the system, and the "No such process" expected below would not come.
    reap(gone);
    fs::path installer = writeInstaller(privateDownloadFolder());
    UpdaterRun run = runUpdater(handOverArgs(gone, installer));
    EXPECT_EQ(run.exitCode, 0);
    auto messages = logMessages();
    ASSERT_GT(messages.size(), 9u);
    EXPECT_EQ(messages[7], kTag + "Waiting for parent process " + std::to_string(gone) + " to terminate...");
    EXPECT_EQ(messages[8], kTag + "OpenProcess for PID " + std::to_string(gone)
                               + " returned error (may already be terminated): No such process");
    EXPECT_EQ(messages[9], kTag + "Ensuring all backend and Veltmark processes are stopped...");

    // Neither value names a process, and kill() would take them as process groups. The step that
    // stops the installation's programs therefore follows the header directly, at index 7, with no
    // line about waiting.
    for (std::int64_t pid : {0, -5}) {
        fs::remove(logFile());
        installer = writeInstaller(privateDownloadFolder());
        run = runUpdater(handOverArgs(pid, installer));
        EXPECT_EQ(run.exitCode, 0);
        messages = logMessages();
        ASSERT_GT(messages.size(), 7u);
        EXPECT_EQ(messages[2], kTag + "Parent PID: " + std::to_string(pid));
        EXPECT_EQ(messages[7], kTag + "Ensuring all backend and Veltmark processes are stopped...");
    }
}

TEST_F(UpdaterRunTest, NeverRunsAnInstallerWithoutAValidSignature)
{
    struct Case {
        const char* name;
        // Called on an installer that has just been written and signed correctly, so a single
        // defect separates each case from a valid update.
        void (*spoil)(const fs::path& installer, const fs::path& root);
    };
    // An Ed25519 signature is 64 bytes long, so the one cut to 10 bytes cannot be complete.
    const Case cases[] = {
        {"unsigned", [](const fs::path& i, const fs::path&) { fs::remove(i.string() + ".sig"); }},
        {"changed after signing", [](const fs::path& i, const fs::path&) { std::ofstream(i, std::ios::app) << "rm -rf ~\n"; }},
        {"signed by another key",
         [](const fs::path& i, const fs::path& root) {
             // signFile() writes to the same ".sig" name, so this replaces the signature made with
             // the development key.
             update::testing::signFile(i, update::testing::strangerSigningKey(root));
         }},
        {"signature cut short", [](const fs::path& i, const fs::path&) { fs::resize_file(i.string() + ".sig", 10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(logFile());
        // The absence of this file is the evidence below that the installer did not run, so none
        // may be left from before.
        fs::remove(installerArgsFile());
        fs::path installer = writeInstaller(privateDownloadFolder());
        c.spoil(installer, m_root);
        pid_t server = startStandIn(m_install / "server");

        UpdaterRun run = runUpdater(handOverArgs(0, installer));

        // A refused installer does not change the exit code; only the log tells.
        EXPECT_EQ(run.exitCode, 0);
        auto messages = logMessages();
        // The header gives 7 lines. The other six are the stop step, the refusal, the check of the
        // target, the relaunch, its success and the closing line, at indexes 7 to 12.
        ASSERT_EQ(messages.size(), 13u);
        // Compares the beginning only: the reason after the colon differs between the cases.
        EXPECT_EQ(messages[8].rfind(kTag + "[ERROR] Installer signature check failed for " + installer.string() + ": ", 0), 0u)
            << messages[8];
        EXPECT_FALSE(contains(messages, "Executing installer"));
        EXPECT_FALSE(fs::exists(installerArgsFile()));
        // The old version starts again, and the refused download is cleared away.
        EXPECT_EQ(messages[11], kTag + "Application launched successfully via ShellExecute.");
        EXPECT_EQ(launchesIn(m_install).size(), 1u);
        EXPECT_FALSE(fs::exists(installer));
        // The stop step comes before the signature check in the log, so the back end is killed
        // even when the update is refused.
        int serverStatus = reap(server);
        EXPECT_TRUE(WIFSIGNALED(serverStatus) && WTERMSIG(serverStatus) == SIGKILL) << serverStatus;
        fs::remove(m_install / "launches.txt");
    }
}

TEST_F(UpdaterRunTest, GoesOnAfterAFailedInstaller)
{
    struct Case {
        const char* name;
        int exitCode;
        fs::perms mode;
        // Set after signing, as writeInstaller() itself makes the script executable.
        std::string error;
    };
    const Case cases[] = {
        {"exit code 3", 3, fs::perms(0755), "exit status 3"},
        {"not executable", 0, fs::perms(0644), "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(logFile());
        fs::path installer = writeInstaller(privateDownloadFolder(), c.exitCode);
        // The signature is made over the content of the file, so a change of mode leaves it valid
        // and the run gets as far as starting the installer. Without an execute bit even root is
        // refused.
        fs::permissions(installer, c.mode);

        UpdaterRun run = runUpdater(handOverArgs(0, installer));

        EXPECT_EQ(run.exitCode, 0);
        auto messages = logMessages();
        // The same 14 lines as a successful run without an app to wait for: 7 of the header and 7
        // steps, with the installer's error at index 9 in place of its success.
        ASSERT_EQ(messages.size(), 14u);
        // The whole line has to match. The ".*" admits wording in front of the error, but the
        // error itself must come last.
        EXPECT_TRUE(std::regex_match(messages[9], std::regex("\\[Veltmark_Updater\\] \\[ERROR\\] Installer returned error after "
                                                             "[0-9.]+(ns|µs|ms|s): .*" + c.error)))
            << messages[9];
        EXPECT_EQ(messages[12], kTag + "Application launched successfully via ShellExecute.");
        EXPECT_EQ(launchesIn(m_install).size(), 1u);
        // A failed installer is deleted like a successful one.
        EXPECT_FALSE(fs::exists(installer));
        fs::remove(m_install / "launches.txt");
    }
}

TEST_F(UpdaterRunTest, StartsTheProgramThatTheFlagsName)
{
    // The place under the local application-data folder where the updater looks when no flag names
    // a target.
    fs::path programs = m_localAppData / "Programs" / "Veltmark";
    installStandIn(programs, "Veltmark");
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        fs::path started;
    };
    // Neither case passes -target-exe. With a folder the program name is added to it; with nothing
    // the default installation is used.
    const Case cases[] = {
        {"only the folder", {"-target-dir=" + m_install.string()}, m_install / "Veltmark"},
        {"neither", {}, programs / "Veltmark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(logFile());
        auto flags = c.flags;
        // No -pid is passed either, so these runs have no app to wait for.
        flags.push_back("-installer=" + writeInstaller(privateDownloadFolder()).string());
        UpdaterRun run = runUpdater(flags);
        EXPECT_EQ(run.exitCode, 0);
        auto messages = logMessages();
        EXPECT_TRUE(contains(messages, kTag + "Relaunching application via ShellExecute: " + c.started.string()));
        // Each case looks in its own folder, so a start of the wrong copy leaves this count at
        // zero once the wait is over.
        EXPECT_EQ(launchesIn(c.started.parent_path()).size(), 1u);
        fs::remove(c.started.parent_path() / "launches.txt");
    }

    // A target that cannot be started is reported, and the run ends as usual.
    fs::remove(logFile());
    // The file still exists but cannot be executed, so the run passes the check of the target and
    // fails at the start. This comes after the cases above, since the installation's program is
    // unusable from here on.
    fs::permissions(m_install / "Veltmark", fs::perms(0644));
    UpdaterRun refused = runUpdater(handOverArgs(0, writeInstaller(privateDownloadFolder())));
    EXPECT_EQ(refused.exitCode, 0);
    auto refusedMessages = logMessages();
    // As many lines as in a successful run: the error takes the place of the success message at
    // index 12.
    ASSERT_EQ(refusedMessages.size(), 14u);
    EXPECT_EQ(refusedMessages[12], kTag + "ShellExecute error (start " + (m_install / "Veltmark").string()
                                       + ": Permission denied). The application was not restarted; start it by hand.");
    // Looks at the file directly, because launchesIn() would wait the full kPatience for a line
    // that must not come.
    EXPECT_FALSE(fs::exists(m_install / "launches.txt"));

    // A target that does not exist is only reported.
    fs::remove(logFile());
    fs::path missing = m_root / "nowhere" / "Veltmark";
    fs::path installer = writeInstaller(privateDownloadFolder());
    UpdaterRun run = runUpdater({"-installer=" + installer.string(), "-target-exe=" + missing.string()});
    EXPECT_EQ(run.exitCode, 0);
    auto messages = logMessages();
    // One line fewer than with a target that exists: the warning at index 11 replaces both the
    // relaunch line and its result.
    ASSERT_EQ(messages.size(), 13u);
    EXPECT_EQ(messages[10], kTag + "Checking target executable: " + missing.string());
    EXPECT_EQ(messages[11], kTag + "[WARNING] Target executable not found at " + missing.string() + ": stat "
                                + missing.string() + ": No such file or directory");
    EXPECT_EQ(messages[12], kTag + "Update sequence completed. Exiting updater controller.");
    EXPECT_FALSE(fs::exists(installer));
}

TEST_F(UpdaterRunTest, DeletesOnlyAnInstallerInAPrivateDownloadFolder)
{
    struct Case {
        const char* name;
        fs::path folder;
        fs::perms mode;
        bool deleted;
    };
    // The first case meets both conditions, a folder of mode 0700 and a place below the temporary
    // folder, even two levels down. The others each miss one: the mode, the place, or being below
    // the temporary folder and not the folder itself. A "temp" in the name counts for nothing.
    const Case cases[] = {
        {"private folder in the temporary folder", m_tmp / "dl" / "deeper", fs::perms(0700), true},
        {"shared folder with temp in its name", m_tmp / "Temp-Downloads", fs::perms(0755), false},
        {"private folder outside the temporary folder", m_root / "Downloads-temp", fs::perms(0700), false},
        {"the temporary folder itself", m_tmp, fs::perms(0700), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.folder);
        // Set explicitly, because the mode that create_directories() gives depends on the umask.
        fs::permissions(c.folder, c.mode);
        fs::path installer = writeInstaller(c.folder);
        UpdaterRun run = runUpdater(handOverArgs(0, installer));
        EXPECT_EQ(run.exitCode, 0);
        // The installer and its signature share one fate: both go or both stay.
        EXPECT_EQ(fs::exists(installer), !c.deleted);
        EXPECT_EQ(fs::exists(installer.string() + ".sig"), !c.deleted);
        // Clears what the updater kept. For a deleted installer this does nothing, as fs::remove()
        // accepts a missing file.
        fs::remove(installer);
        fs::remove(installer.string() + ".sig");
    }
    fs::permissions(m_tmp, fs::perms(0755));
}

TEST_F(UpdaterRunTest, LeavesOtherUsersProcessesAndFoldersAlone)
{
    // Both startStandIn() with another user and the chown() below need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);

    // Same path and program as `ours`, so the owner is the only difference. The updater runs as
    // root here and could signal both, so it has to make the distinction itself.
    pid_t theirs = startStandIn(m_install / "server", {}, nobody->pw_uid);
    pid_t ours = startStandIn(m_install / "server");
    fs::path folder = privateDownloadFolder();
    fs::path installer = writeInstaller(folder);
    // The folder keeps its mode 0700 and its place below the temporary folder, so only its owner
    // speaks against deleting the installer.
    ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    UpdaterRun run = runUpdater(handOverArgs(0, installer));

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(stillRuns(theirs));
    int ourStatus = reap(ours);
    EXPECT_TRUE(WIFSIGNALED(ourStatus) && WTERMSIG(ourStatus) == SIGKILL) << ourStatus;
    // A folder of another user is not the app's download folder.
    EXPECT_TRUE(fs::exists(installer));
}

TEST_F(UpdaterRunTest, EndsWithCodeOneWithoutAnInstaller)
{
    pid_t app = startStandIn(m_install / "Veltmark");
    // The folder "gone" is never created, so the path is missing as a whole.
    const fs::path missing = m_tmp / "gone" / "Veltmark_Update.run";
    struct Case {
        std::string installer;
        std::string error;
    };
    const Case cases[] = {
        {"", kTag + "[ERROR] No installer path provided. Aborting."},
        {missing.string(), kTag + "[ERROR] Installer file does not exist at " + missing.string() + ". Aborting."},
    };
    // Grows with the rounds, as the log is not removed in between: 8 lines after the first run, 16
    // after the second.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        UpdaterRun run = runUpdater(handOverArgs(app, c.installer));
        // The only failure in these tests that a run with valid flags reports by its exit code; a
        // refused or failed installer still ends with 0.
        EXPECT_EQ(run.exitCode, 1);
        auto block = headerBlock(run, app, c.installer, (m_install / "Veltmark").string(), m_install.string());
        block.push_back(c.error);
        // A second run appends to the same log after a new banner.
        expected.insert(expected.end(), block.begin(), block.end());
        expectMessages(logMessages(), expected);
    }
    // Nothing was stopped and nothing started.
    EXPECT_TRUE(stillRuns(app));
    EXPECT_FALSE(fs::exists(m_install / "launches.txt"));
}

TEST_F(UpdaterRunTest, WritesToStandardErrorWhenTheLogCannotBeOpened)
{
    // A plain file where a folder is needed makes both mkdir() and open() fail. Unlike a
    // permission, this also holds for root.
    std::ofstream(m_root / "not-a-folder") << "x";
    m_extraEnv = {{"LOCALAPPDATA", (m_root / "not-a-folder").string()}};
    UpdaterRun run = runUpdater({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    auto lines = splitLines(run.err);
    // Seven header lines and the error, so the fallback carries the complete output of the run.
    ASSERT_EQ(lines.size(), 8u);
    // Lines on standard error have a time stamp without microseconds, unlike those in the file.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} =+)"))) << lines[0];
    EXPECT_TRUE(lines[7].ends_with(" [Veltmark_Updater] [ERROR] No installer path provided. Aborting."));
}

TEST_F(UpdaterRunTest, CompletesWithoutAReaderOnItsOutput)
{
    // Takes effect in the runUpdater() call below, which then leaves standard input and error
    // closed for the updater.
    m_deadOutput = true;
    fs::path installer = writeInstaller(privateDownloadFolder());
    UpdaterRun run = runUpdater(handOverArgs(0, installer));
    EXPECT_EQ(run.exitCode, 0);
    auto messages = logMessages();
    // Every line reached the file once, none took the place of the missing streams.
    ASSERT_EQ(messages.size(), 14u);
    // The prefix is enough, as the duration behind it varies.
    EXPECT_EQ(messages[9].rfind(kTag + "Installer completed successfully in ", 0), 0u) << messages[9];
    EXPECT_EQ(messages[13], kTag + "Update sequence completed. Exiting updater controller.");
    EXPECT_EQ(launchesIn(m_install).size(), 1u);
}

TEST_F(UpdaterRunTest, ShippedProgramRejectsABadCommandLineBeforeLogging)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // A wrong flag, a bad value and a missing value end with 2. Asking for help is no error and
    // ends with 0, but it prints to standard error too.
    const Case cases[] = {
        {{"-bogus=1"}, 2, "flag provided but not defined: -bogus"},
        {{"-pid=twelve"}, 2, "invalid value \"twelve\" for flag -pid: parse error"},
        {{"-installer"}, 2, "flag needs an argument: -installer"},
        {{"-h"}, 0, "Absolute path to the downloaded installer executable"},
    };
    for (const auto& c : cases) {
        UpdaterRun run = runUpdater(c.args, kShipped);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage of"), std::string::npos);
        // The log is not removed between the rounds, so a file created by one of these runs would
        // fail this check.
        EXPECT_FALSE(fs::exists(logFile()));
    }
}

TEST_F(UpdaterRunTest, ShippedProgramWaitsFifteenSecondsForTheApp)
{
    // An app that never ends by itself is waited for the shipped 15 s, then
    // asked to end; the test's pauses do not reach the shipped program.
    m_extraEnv = {{"VELTMARK_UPDATER_PARENT_WAIT_MS", "1"}};
    // Started outside the installation, so that only the wait for its id can stop it.
    pid_t app = startStandIn(installStandIn(m_other, "Veltmark"));
    fs::path installer = writeInstaller(m_root);
    // Without its signature the installer must be refused, which the last check confirms. The wait
    // for the app comes before that and is not affected.
    fs::remove(installer.string() + ".sig");
    UpdaterRun run = runUpdater(handOverArgs(app, installer), kShipped);
    EXPECT_EQ(run.exitCode, 0);
    // Had the 1 ms from the environment been used, another duration would stand here. The run
    // takes at least these 15 s, well within kPatience.
    EXPECT_TRUE(contains(logMessages(), kTag + "Parent process " + std::to_string(app)
                                            + " did not exit in 15s (result: 0x102). Forcing termination..."));
    int status = reap(app);
    // Either signal is accepted, since this test is about the length of the wait and not about how
    // the app is stopped.
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_FALSE(fs::exists(installerArgsFile()));
}

} // namespace
} // namespace veltmark::updater::testing
