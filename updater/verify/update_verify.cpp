/*
 * Checks a file's bytes against a detached Ed25519 signature through OpenSSL and reports a refusal
 * as a result with a reason. The verifyFile overloads narrow down to one path: the first supplies
 * the built-in key, the second opens the file and derives the signature's name, and verifyOpenFile
 * does the actual check. That check loads the signature, maps the file and only then sets up the
 * key, returning at the first step that fails. Descriptors, the mapping and OpenSSL objects belong
 * to scoped owners, so those early returns need no cleanup code. Calls share no mutable state of
 * this code.
 */
#include "updater/verify/update_verify.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VELTMARK_UPDATE_PUBLIC_KEY
#error "VELTMARK_UPDATE_PUBLIC_KEY must name the base64 Ed25519 key that release installers are signed with"
#endif

namespace veltmark::update {
namespace {

// Owns one descriptor and closes it on scope exit. A negative value from a failed open may be
// stored and is not closed. Copying is disabled because two owners would close the same number
// twice, and the second close could hit a descriptor opened in between.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A read-only view of a whole open file.
class Mapping {
public:
    Mapping(int fd, std::size_t size) : m_size(size)
    {
        // mmap fails for a length of zero, so an empty file counts as a successful mapping with
        // null data. Callers must therefore ask ok(), not test data() for null.
        if (size == 0) {
            m_data = nullptr;
            m_ok = true;
            return;
        }
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // mmap reports failure with MAP_FAILED, which is not null. Storing null instead lets the
        // destructor skip munmap for failed and empty mappings alike.
        m_ok = p != MAP_FAILED;
        m_data = m_ok ? p : nullptr;
    }
    ~Mapping() { if (m_data) ::munmap(m_data, m_size); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool ok() const { return m_ok; }
    const unsigned char* data() const { return static_cast<const unsigned char*>(m_data); }
    std::size_t size() const { return m_size; }

private:
    void* m_data = nullptr;
    std::size_t m_size;
    bool m_ok = false;
};

VerifyResult refused(std::string reason)
{
    return {false, std::move(reason)};
}

// Call this directly after the failing system call, since a later call may overwrite errno.
std::string errnoText()
{
    return std::strerror(errno);
}

// The result points into the caller's text and lives no longer than it. Text made only of
// whitespace becomes empty.
std::string_view trimmed(std::string_view s)
{
    // isspace is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<PublicKey> decodePublicKey(std::string_view base64)
{
    base64 = trimmed(base64);
    // The limit of 64 characters also protects the buffer below: they decode to at most 48 bytes.
    // A 32-byte key takes 44 characters.
    if (base64.empty() || base64.size() % 4 != 0 || base64.size() > 64)
        return std::nullopt;
    unsigned char out[64];
    int n = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the bytes that the padding stands for.
    std::size_t padding = 0;
    for (auto it = base64.rbegin(); it != base64.rend() && *it == '='; ++it)
        ++padding;
    // For a key of 44 characters ending in one "=", EVP_DecodeBlock returns 33, and 33 - 1 gives
    // the required 32. Testing n against padding first keeps the unsigned subtraction from
    // wrapping.
    if (padding > 2 || static_cast<std::size_t>(n) < padding || static_cast<std::size_t>(n) - padding != 32)
        return std::nullopt;
    PublicKey key;
    std::memcpy(key.data(), out, key.size());
    return key;
}

std::optional<PublicKey> builtInPublicKey()
{
    return decodePublicKey(VELTMARK_UPDATE_PUBLIC_KEY);
}

std::filesystem::path signaturePathFor(const std::filesystem::path& file)
{
    // Appending with += keeps the old extension and adds no separator: "installer.run" becomes
    // "installer.run.sig".
    std::filesystem::path sig = file;
    sig += ".sig";
    return sig;
}

VerifyResult verifyOpenFile(int fd, const std::filesystem::path& signatureFile, const PublicKey& key)
{
    Fd sigFd(::open(signatureFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (sigFd.get() < 0)
        return refused("cannot open signature " + signatureFile.string() + ": " + errnoText());
    struct stat sigStat {};
    // Type and size are taken from the open descriptor, not the name, so they describe the same
    // file that is read below.
    if (::fstat(sigFd.get(), &sigStat) != 0 || !S_ISREG(sigStat.st_mode))
        return refused("signature " + signatureFile.string() + " is not a regular file");
    if (sigStat.st_size != static_cast<off_t>(kSignatureSize))
        return refused("signature " + signatureFile.string() + " is not a " + std::to_string(kSignatureSize)
                       + "-byte Ed25519 signature");
    unsigned char signature[kSignatureSize];
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop continues at offset got. An
    // interrupted read is retried; a return of 0 means the file ended early, after its size was
    // checked, and is refused.
    while (got < kSignatureSize) {
        ssize_t n = ::pread(sigFd.get(), signature + got, kSignatureSize - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return refused("cannot read signature " + signatureFile.string());
        got += static_cast<std::size_t>(n);
    }

    struct stat fileStat {};
    if (::fstat(fd, &fileStat) != 0)
        return refused("cannot read the file: " + errnoText());
    if (!S_ISREG(fileStat.st_mode))
        return refused("not a regular file");
    Mapping contents(fd, static_cast<std::size_t>(fileStat.st_size));
    if (!contents.ok())
        return refused("cannot read the file: " + errnoText());

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest arguments stay null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return refused("the update key cannot be used");
    // Gives OpenSSL a valid pointer for an empty file, whose mapping has null data. The length
    // passed is still 0, so the byte itself is not part of the message.
    static const unsigned char kEmpty = 0;
    const unsigned char* data = contents.size() ? contents.data() : &kEmpty;
    // OpenSSL offers Ed25519 only as a one-shot call, which is why the contents must be in memory
    // as one block. Only 1 means a match; 0 and negative errors are both refused.
    if (EVP_DigestVerify(ctx.get(), signature, kSignatureSize, data, contents.size()) != 1)
        return refused("the signature does not match the file");
    return {true, {}};
}

VerifyResult verifyFile(const std::filesystem::path& file, const PublicKey& key)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return refused("cannot open " + file.string() + ": " + errnoText());
    return verifyOpenFile(fd.get(), signaturePathFor(file), key);
}

VerifyResult verifyFile(const std::filesystem::path& file)
{
    auto key = builtInPublicKey();
    if (!key)
        return refused("this build has no valid update key");
    return verifyFile(file, *key);
}

} // namespace veltmark::update
