#pragma once

#include "updater/verify/update_verify.hpp"

#include <filesystem>

namespace veltmark::update::testing {

/// The development key pair's private half (updater/testdata).
std::filesystem::path devSigningKey();

/// An Ed25519 key pair made for one test, never trusted by any build.
std::filesystem::path strangerSigningKey(const std::filesystem::path& folder);

/// The public half of the PEM private key `key`.
PublicKey publicKeyOf(const std::filesystem::path& key);

/// Writes the raw signature of `file`, made with the PEM private key `key`,
/// to "<file>.sig".
void signFile(const std::filesystem::path& file, const std::filesystem::path& key);

} // namespace veltmark::update::testing
