// Guarantees the log's background writer keeps every line, in the order
// each thread handed them over, with today's stamp and texts; that a line
// written with log::line is out when the call returns; and that the writer's
// end writes what is still queued.
#include "lib/core/support/log.hpp"
#include "lib/core/support/log_writer.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace veltmark::log {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Sends the process's standard error and output to files while it lives.
class CapturedOutput {
public:
    CapturedOutput() {
        const std::string dir = ::testing::TempDir();
        m_errPath = dir + "log_test_err.txt";
        m_outPath = dir + "log_test_out.txt";
        std::fflush(stdout);
        m_savedErr = ::dup(STDERR_FILENO);
        m_savedOut = ::dup(STDOUT_FILENO);
        redirect(m_errPath, STDERR_FILENO);
        redirect(m_outPath, STDOUT_FILENO);
    }
    ~CapturedOutput() {
        ::dup2(m_savedErr, STDERR_FILENO);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::close(m_savedErr);
        ::close(m_savedOut);
    }
    std::string err() const { return readFile(m_errPath); }
    std::string out() const { return readFile(m_outPath); }

private:
    static void redirect(const std::string& path, int fd) {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, fd);
        ::close(file);
    }
    std::string m_errPath;
    std::string m_outPath;
    int m_savedErr = -1;
    int m_savedOut = -1;
};

TEST(BackgroundWriter, KeepsEveryLineInOrderAndWritesLineAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    CapturedOutput captured;
    {
        BackgroundWriter writer;
        veltmark::testing::TestThreads threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.start([t] {
                for (int i = 0; i < kLines; ++i) {
                    post("profile request t=" + std::to_string(t) + " i=" + std::to_string(i));
                    postOut("[HTTP] t=" + std::to_string(t) + " i=" + std::to_string(i) + "\n");
                }
            });
        }
        post("queued before");
        line("written at once");
        // Everything handed over before it is out too, in order.
        const std::string now = captured.err();
        const auto before = now.find("queued before\n");
        ASSERT_NE(before, std::string::npos);
        EXPECT_NE(now.find("written at once\n", before), std::string::npos);
        threads.join();
        post("last, still queued when the writer ends");
    }
    const std::string err = captured.err();
    const std::string out = captured.out();

    // Each line stamped as log::line stamps it, and each thread's lines in
    // the order it handed them over.
    std::istringstream lines(err);
    std::string text;
    const std::regex stamped(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*))");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    while (std::getline(lines, text)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, stamped)) << text;
        int t = 0;
        int i = 0;
        if (std::sscanf(m[1].str().c_str(), "profile request t=%d i=%d", &t, &i) == 2) {
            ASSERT_EQ(i, next[t]) << text;
            ++next[t];
        }
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines + 3);
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
    EXPECT_NE(err.find(" last, still queued when the writer ends\n"), std::string::npos);

    // Standard output takes its text as it is, in order as well.
    std::istringstream outLines(out);
    std::vector<int> nextOut(kThreads, 0);
    while (std::getline(outLines, text)) {
        int t = 0;
        int i = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "[HTTP] t=%d i=%d", &t, &i), 2) << text;
        ASSERT_EQ(i, nextOut[t]) << text;
        ++nextOut[t];
    }
    EXPECT_EQ(nextOut, std::vector<int>(kThreads, kLines));

    // Without a writer, lines are written at once again.
    CapturedOutput again;
    post("no writer");
    EXPECT_NE(again.err().find(" no writer\n"), std::string::npos);
}

} // namespace
} // namespace veltmark::log
