// Stands in for the desktop app and the back end in the updater's tests. It is
// copied into a test installation as `Veltmark` and `server`.
//
//   (no arguments)        what the updater starts again: appends one line to
//                         launches.txt beside the program and exits
//   --run READY_FILE      runs until stopped; creates READY_FILE once running
//     [--ignore-term]     ... and ignores SIGTERM
//     [--exit-after-ms=N] ... and ends by itself after N ms
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <climits>
#include <unistd.h>

namespace {

std::string ownFolder()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string text(path, static_cast<std::size_t>(n));
    return text.substr(0, text.rfind('/'));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        char cwd[PATH_MAX] = "";
        if (!::getcwd(cwd, sizeof cwd))
            cwd[0] = '\0';
        std::ofstream(ownFolder() + "/launches.txt", std::ios::app)
            << "cwd=" << cwd << " args=" << argc - 1 << " sid=" << ::getsid(0) << "\n";
        return 0;
    }
    if (std::string_view(argv[1]) != "--run" || argc < 3)
        return 64;

    long exitAfterMs = -1;
    for (int i = 3; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--ignore-term")
            std::signal(SIGTERM, SIG_IGN);
        else if (arg.rfind("--exit-after-ms=", 0) == 0)
            exitAfterMs = std::atol(argv[i] + 16);
    }
    std::ofstream(argv[2]) << ::getpid() << "\n";

    auto started = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (exitAfterMs >= 0 && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(exitAfterMs))
            return 0;
    }
}
