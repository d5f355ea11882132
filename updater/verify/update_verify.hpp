#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Checks that a downloaded installer was signed by Veltmark's release key.
//
// A release ships the installer together with a detached signature in the
// file "<installer>.sig": the raw 64-byte Ed25519 signature of the installer's
// bytes (what `openssl pkeyutl -sign -rawin` writes). The public half of the
// release key is built in (the CMake cache variable VELTMARK_UPDATE_PUBLIC_KEY).
namespace veltmark::update {

using PublicKey = std::array<unsigned char, 32>;

inline constexpr std::size_t kSignatureSize = 64;

struct VerifyResult {
    bool ok = false;
    /// Why the file was refused; empty when `ok`.
    std::string reason;

    explicit operator bool() const { return ok; }
};

/// Reads a raw 32-byte Ed25519 public key written in base64.
std::optional<PublicKey> decodePublicKey(std::string_view base64);

/// The key this build trusts, or nothing when the built-in value is not a key.
std::optional<PublicKey> builtInPublicKey();

/// "<file>.sig", where the signature of `file` is expected.
std::filesystem::path signaturePathFor(const std::filesystem::path& file);

/// Checks the contents of the open file `fd` (read from offset 0, the offset is
/// left untouched) against the signature stored in `signatureFile`. Callers
/// that run the file afterwards should run it through this same descriptor so
/// that a file swapped in after the check is never the one started.
VerifyResult verifyOpenFile(int fd, const std::filesystem::path& signatureFile, const PublicKey& key);

/// Checks `file` against "<file>.sig" with the built-in key.
VerifyResult verifyFile(const std::filesystem::path& file);

/// Checks `file` against "<file>.sig" with `key`.
VerifyResult verifyFile(const std::filesystem::path& file, const PublicKey& key);

} // namespace veltmark::update
