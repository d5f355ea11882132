#include "lib/core/http/spool.hpp"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>

namespace veltmark::http {
namespace {

// The bytes held in spool files, all of them together.
std::atomic<std::uint64_t> g_spooledBytes{0};

/// An unnamed temporary file, gone once closed; -1 when none can be made.
int openSpoolFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
#endif
    std::string path = folder + "/veltmark-spool.XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(path.c_str());
    }
    return fd;
}

} // namespace

SpoolFile::~SpoolFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    g_spooledBytes.fetch_sub(m_size, std::memory_order_relaxed);
}

std::uint64_t SpoolFile::append(std::string_view bytes) {
    if (g_spooledBytes.fetch_add(bytes.size(), std::memory_order_relaxed) + bytes.size() > kBudgetBytes) {
        g_spooledBytes.fetch_sub(bytes.size(), std::memory_order_relaxed);
        throw std::runtime_error("the client reads too slowly to hold the rest of the answer");
    }
    auto fail = [&](const char* why) {
        g_spooledBytes.fetch_sub(bytes.size(), std::memory_order_relaxed);
        throw std::runtime_error(why);
    };
    if (m_fd < 0 && (m_fd = openSpoolFile()) < 0) {
        fail("cannot hold the rest of the answer: no temporary file");
    }
    const std::uint64_t offset = m_size;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("cannot hold the rest of the answer: the temporary file is full");
        }
        done += static_cast<std::size_t>(n);
    }
    m_size += bytes.size();
    return offset;
}

bool SpoolFile::read(std::uint64_t offset, std::size_t size, char* into) const {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(m_fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SpoolFile::read(std::uint64_t offset, std::size_t size, std::string& out) const {
    out.resize(size);
    return read(offset, size, out.data());
}

void HeldBody::value_type::append(std::string_view bytes) {
    if (m_memoryOnly || (!m_file && m_memory.size() + bytes.size() <= kMemoryBytes)) {
        m_memory.append(bytes);
        return;
    }
    try {
        if (!m_file) {
            m_file = std::make_unique<SpoolFile>();
        }
        m_file->append(bytes);
    } catch (const std::exception&) {
        // No file takes it: the body is held in memory after all, in order.
        m_memoryOnly = true;
        const std::size_t head = m_memory.size();
        const auto inFile = static_cast<std::size_t>(m_file->size());
        m_memory.resize(head + inFile);
        if (!m_file->read(0, inFile, m_memory.data() + head)) {
            m_lost = true;
        }
        m_file.reset();
        m_memory.append(bytes);
    }
}

std::string HeldBody::value_type::take() {
    if (m_lost) {
        throw std::runtime_error("the request body's temporary file could not be read");
    }
    std::string body = std::move(m_memory);
    m_memory.clear();
    if (m_file) {
        const std::size_t head = body.size();
        const auto inFile = static_cast<std::size_t>(m_file->size());
        body.resize(head + inFile);
        if (!m_file->read(0, inFile, body.data() + head)) {
            throw std::runtime_error("the request body's temporary file could not be read");
        }
        m_file.reset();
    }
    return body;
}

std::uint64_t bytesAcked(int socket) {
#if defined(TCP_INFO)
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
        return info.tcpi_bytes_acked;
    }
#endif
    (void)socket;
    return 0;
}

} // namespace veltmark::http
