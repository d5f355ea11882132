/*
 * Makes Ed25519 keys and detached signatures for tests of the update check. signFile writes the
 * signature to the path that signaturePathFor names, which is where runInstaller looks for it.
 * publicKeyOf yields the matching key to verify against, while strangerSigningKey supplies a key
 * unrelated to the development one. Keys travel between the functions as PEM file paths, and a key
 * that cannot be loaded throws.
 */
#include "updater/testing/signing.hpp"

#include "updater/verify/update_verify.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltmark::update::testing {
namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> loadKey(const fs::path& path)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file)
        throw std::runtime_error("cannot open key " + path.string());
    EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (!key)
        throw std::runtime_error("not a private key: " + path.string());
    return {key, &EVP_PKEY_free};
}

} // namespace

fs::path devSigningKey()
{
    return VELTMARK_TEST_SIGNING_KEY;
}

// Makes a new key on each call and overwrites the file of an earlier call in the same folder, so
// signatures made before no longer match it.
fs::path strangerSigningKey(const fs::path& folder)
{
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!raw)
        throw std::runtime_error("cannot make a key");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
    fs::path path = folder / "stranger_key.pem";
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file || PEM_write_PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

PublicKey publicKeyOf(const fs::path& keyPath)
{
    auto key = loadKey(keyPath);
    PublicKey raw{};
    // The length goes in as the room in the buffer and comes back as the bytes written. Comparing
    // it afterwards refuses keys of another size.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size())
        throw std::runtime_error("not an Ed25519 key: " + keyPath.string());
    return raw;
}

void signFile(const fs::path& file, const fs::path& keyPath)
{
    auto key = loadKey(keyPath);
    auto data = readAll(file);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[kSignatureSize];
    std::size_t length = sizeof signature;
    // data() of an empty vector may be null, so an empty file is signed through this valid address
    // with length 0.
    static const unsigned char kEmpty = 0;
    // No digest is named because Ed25519 does its own hashing, and it needs the whole message in
    // one call, which is why the file is read completely first.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), signature, &length, data.empty() ? &kEmpty : data.data(), data.size()) != 1
        || length != kSignatureSize)
        throw std::runtime_error("cannot sign " + file.string());
    // The temporary stream closes at the end of this statement, so the signature is written out
    // before the function returns.
    std::ofstream(signaturePathFor(file), std::ios::binary).write(reinterpret_cast<const char*>(signature), length);
}

} // namespace veltmark::update::testing
