#include "updater/testing/update_fixture.hpp"

#include "updater/testing/signing.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltmark::updater::testing {
using namespace std::chrono_literals;

const fs::path UpdateFixture::kUnderTest = VELTMARK_UPDATER_UNDER_TEST;
const fs::path UpdateFixture::kShipped = VELTMARK_UPDATER_SHIPPED;

namespace {

const fs::path kStandIn = VELTMARK_UPDATER_STANDIN;

// The result points into `texts`, so those strings must outlive it and stay unchanged until the
// exec call. For {"a", "b"} it holds three entries: two pointers and the null that execv() and
// execve() need as the end mark.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

std::string readFile(const fs::path& path)
{
    // A file that is missing or cannot be opened gives an empty string and no error. launchesIn()
    // depends on this while it polls for a file that is not there yet.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> splitLines(const std::string& text)
{
    // A final newline adds no empty entry: "1\n/S\n" gives two lines, and an empty text gives
    // none.
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

void expectMessages(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    std::string all;
    for (const auto& line : actual)
        all += "  " + line + "\n";
    // On a different size this leaves the function with the actual lines printed, so the loop
    // below can index both lists. It ends only this function: the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << all;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!expected[i].empty() && expected[i][0] == '~')
            EXPECT_TRUE(std::regex_match(actual[i], std::regex(expected[i].substr(1)))) << "line " << i << ": " << actual[i];
        else
            EXPECT_EQ(actual[i], expected[i]) << "line " << i;
    }
}

void UpdateFixture::SetUp()
{
    // mkdtemp() replaces the X's in place, so the pattern has to be a writable array and not a
    // literal.
    char pattern[] = "/tmp/updater-run-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    // Others may need to pass through (the test of another user's process).
    fs::permissions(m_root, fs::perms(0755));
    m_install = m_root / "install";
    m_other = m_root / "elsewhere";
    m_localAppData = m_root / "localappdata";
    m_tmp = m_root / "tmp";
    for (const auto& dir : {m_install, m_other, m_localAppData, m_tmp, m_root / "ready"})
        fs::create_directories(dir);
    fs::permissions(m_root / "ready", fs::perms(01777));
    installStandIn(m_install, "Veltmark");
    installStandIn(m_install, "server");
}

void UpdateFixture::TearDown()
{
    for (pid_t pid : m_children) {
        ::kill(pid, SIGKILL);
        reap(pid);
    }
    fs::remove_all(m_root);
}

fs::path UpdateFixture::installStandIn(const fs::path& folder, const std::string& name)
{
    fs::create_directories(folder);
    fs::path program = folder / name;
    // Overwriting lets a test install the same name twice. Linux refuses to write to a program
    // file that is being executed, so an earlier copy must have ended first.
    fs::copy_file(kStandIn, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms(0755));
    return program;
}

pid_t UpdateFixture::startStandIn(const fs::path& program, const std::vector<std::string>& extra, uid_t asUser)
{
    fs::path ready = m_root / "ready" / ("standin-" + std::to_string(++m_readyCount));
    std::vector<std::string> args = {program.string(), "--run", ready.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto argv = pointers(args);
    gid_t group = 0;
    if (asUser > 0) {
        const passwd* user = ::getpwuid(asUser);
        EXPECT_NE(user, nullptr);
        group = user ? user->pw_gid : asUser;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: after setuid() the process no longer has the right to change its
        // groups, and it would keep root's.
        if (asUser > 0 && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(asUser) != 0))
            ::_exit(70);
        ::execv(program.c_str(), argv.data());
        ::_exit(71);
    }
    EXPECT_GT(pid, 0);
    m_children.push_back(pid);
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; !fs::exists(ready);) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "stand-in " << program << " did not start";
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return pid;
}

int UpdateFixture::reap(pid_t pid, std::chrono::milliseconds patience)
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            std::erase(m_children, pid);
            return status;
        }
        // A negative result means there is no such child to wait for, for example because its
        // status was collected before. It gives -1 at once, the same value as a timeout.
        if (r < 0 || std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
}

bool UpdateFixture::stillRuns(pid_t pid)
{
    // If the child has ended, this call collects its status, and a later reap() of the same id
    // returns -1. Call reap() directly where the status matters.
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

fs::path UpdateFixture::privateDownloadFolder()
{
    std::string pattern = (m_tmp / "veltmark-update.XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

fs::path UpdateFixture::writeInstaller(const fs::path& folder, int exitCode, bool sign)
{
    fs::path installer = folder / "Veltmark_Update.run";
    // printf repeats its format for each argument, so a call with "/S" records "1" and "/S" on two
    // lines. The temporary stream closes at the end of the statement, so the script is complete
    // before it is signed.
    std::ofstream(installer) << "#!/bin/sh\n"
                             << "printf '%s\\n' \"$#\" \"$@\" > '" << installerArgsFile().string() << "'\n"
                             << "exit " << exitCode << "\n";
    fs::permissions(installer, fs::perms(0755));
    if (sign)
        update::testing::signFile(installer, update::testing::devSigningKey());
    return installer;
}

UpdaterRun UpdateFixture::runUpdater(const std::vector<std::string>& args, const fs::path& binary)
{
    std::vector<std::string> argTexts = {binary.string()};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    auto argv = pointers(argTexts);

    std::map<std::string, std::string> overrides = {{"LOCALAPPDATA", m_localAppData.string()},
                                                    {"TMPDIR", m_tmp.string()}};
    // Applied after the two defaults, so a test can replace LOCALAPPDATA or TMPDIR as well as add
    // variables.
    for (const auto& [name, value] : m_extraEnv)
        overrides[name] = value;
    std::vector<std::string> envTexts;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Comparing with the "=" keeps longer names apart: an override of TMPDIR does not drop
        // TMPDIR_OLD. Leaving the inherited entry out avoids two values for one name.
        for (const auto& [name, value] : overrides)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            envTexts.push_back(entry);
    }
    for (const auto& [name, value] : overrides)
        envTexts.push_back(name + "=" + value);
    auto envp = pointers(envTexts);

    fs::path outFile = m_root / "updater.out";
    fs::path errFile = m_root / "updater.err";
    pid_t pid = ::fork();
    if (pid == 0) {
        // With the read end closed, a write to standard output raises SIGPIPE or, where that is
        // ignored, fails with EPIPE. The two output files are not touched in this mode, so `out`
        // and `err` come back empty unless an earlier run in the same test filled them.
        if (m_deadOutput) {
            int fds[2];
            if (::pipe(fds) != 0)
                ::_exit(126);
            ::close(fds[0]);
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[1]);
            ::close(STDIN_FILENO);
            ::close(STDERR_FILENO);
        } else {
            int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
        }
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    UpdaterRun run;
    run.pid = pid;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // A run ended by a signal is reported the way a shell does it: SIGKILL, number 9,
            // gives 137. After a timeout exitCode keeps its initial -1.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the updater did not finish within " << kPatience.count() << " s";
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

std::vector<std::string> UpdateFixture::logMessages() const
{
    // Group 1 is the message behind the time stamp. A line that does not fit fails the test and is
    // left out, which moves the later messages up by one.
    static const std::regex kLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} (.*))");
    std::vector<std::string> messages;
    for (const auto& line : splitLines(readFile(logFile()))) {
        std::smatch match;
        if (!std::regex_match(line, match, kLine)) {
            ADD_FAILURE() << "log line without its time stamp: " << line;
            continue;
        }
        messages.push_back(match[1]);
    }
    return messages;
}

std::vector<std::string> UpdateFixture::launchesIn(const fs::path& folder, std::size_t atLeast)
{
    // The restarted program runs apart from the updater and may write its line after the updater
    // has ended, hence the polling. It returns as soon as `atLeast` lines are there and does not
    // wait to see whether more follow.
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;;) {
        auto lines = splitLines(readFile(folder / "launches.txt"));
        if (lines.size() >= atLeast || std::chrono::steady_clock::now() > deadline)
            return lines;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::string> UpdateFixture::handOverArgs(std::int64_t pid, const fs::path& installer) const
{
    return {"-pid=" + std::to_string(pid), "-installer=" + installer.string(),
            "-target-exe=" + (m_install / "Veltmark").string(), "-target-dir=" + m_install.string()};
}

} // namespace veltmark::updater::testing
