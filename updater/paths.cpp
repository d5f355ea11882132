/*
 * Works out the paths an update run needs and judges whether a file lies in a private temporary
 * folder. Command-line options win over the environment, which supplies the default install folder
 * through localAppDataDir. Only liesInPrivateTempFolder looks at the disk; the other functions
 * work on text, so they also answer for files that do not exist.
 */
#include "updater/paths.hpp"

#include "updater/command_line.hpp"

#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace veltmark::updater {
namespace fs = std::filesystem;

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path defaultInstallDir()
{
    return cleanPath(localAppDataDir() / "Programs" / "Veltmark");
}

bool isStrictlyBelow(const fs::path& inner, const fs::path& outer)
{
    auto rel = inner.lexically_relative(outer);
    // Below "/tmp", "/tmp/a" gives "a" and passes; "/tmp" itself gives "." and "/var" gives
    // "../var", and both are refused.
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

} // namespace

fs::path localAppDataDir()
{
    if (auto dir = env("LOCALAPPDATA"); !dir.empty())
        return dir;
    if (auto dir = env("XDG_DATA_HOME"); !dir.empty())
        return dir;
    if (auto home = env("HOME"); !home.empty())
        return fs::path(home) / ".local" / "share";
    return {};
}

fs::path tempDirectory()
{
    if (auto dir = env("TMPDIR"); !dir.empty())
        return dir;
    return "/tmp";
}

fs::path cleanPath(const fs::path& path)
{
    if (path.empty())
        return ".";
    std::string text = path.lexically_normal().string();
    // lexically_normal keeps a trailing separator: "/opt/app/" becomes "/opt/app", while the size
    // check leaves the root "/" whole.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text.empty() ? fs::path(".") : fs::path(text);
}

fs::path chooseTargetExecutable(const Options& options)
{
    if (!options.targetExe.empty())
        return options.targetExe;
    if (!options.targetDir.empty())
        return cleanPath(fs::path(options.targetDir) / kAppFileName);
    return cleanPath(defaultInstallDir() / kAppFileName);
}

fs::path installationDir(const Options& options)
{
    if (!options.targetDir.empty())
        return cleanPath(options.targetDir);
    if (!options.targetExe.empty())
        return cleanPath(fs::path(options.targetExe).parent_path());
    return defaultInstallDir();
}

bool liesInPrivateTempFolder(const fs::path& file)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec || absolute.filename().empty())
        return false;
    fs::path folder = absolute.parent_path();

    struct stat info {};
    // lstat does not follow links, so a folder that is itself a symbolic link is refused here.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // The mask keeps the set-id and sticky bits, so 01700 is refused just like 0750.
    if (info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700)
        return false;

    // Links are resolved on both sides because isStrictlyBelow compares text only, and the
    // temporary folder may be reached through a link.
    fs::path realFolder = fs::canonical(folder, ec);
    if (ec)
        return false;
    fs::path realTemp = fs::canonical(tempDirectory(), ec);
    if (ec)
        return false;
    return isStrictlyBelow(realFolder, realTemp);
}

} // namespace veltmark::updater
