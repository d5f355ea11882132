#pragma once

#include <filesystem>
#include <string>

namespace veltmark::updater {

struct Options;

/// The desktop app's file name in an installation folder.
inline constexpr const char* kAppFileName = "Veltmark";

/// The local application-data folder: LOCALAPPDATA when set, else
/// XDG_DATA_HOME, else ~/.local/share; empty when none of them is known.
std::filesystem::path localAppDataDir();

/// TMPDIR when set, else /tmp.
std::filesystem::path tempDirectory();

/// Joins and tidies a path: no doubled separators, no "." or ".." parts where
/// they can be resolved, no trailing separator.
std::filesystem::path cleanPath(const std::filesystem::path& path);

/// The program started at the end: `target-exe`, else `Veltmark` in
/// `target-dir`, else the per-user install location.
std::filesystem::path chooseTargetExecutable(const Options& options);

/// The installation folder whose `server` and `Veltmark` are stopped:
/// `target-dir`, else the folder of `target-exe`, else the per-user install
/// location.
std::filesystem::path installationDir(const Options& options);

/// True when `file` sits in a private temporary folder: a real folder below the
/// temporary folder, owned by this user, that nobody else may enter (mode
/// 0700). That is where the desktop app saves a downloaded installer.
bool liesInPrivateTempFolder(const std::filesystem::path& file);

} // namespace veltmark::updater
