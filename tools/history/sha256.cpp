// SHA-256 through libcrypto's EVP interface, which takes the processor's SHA
// instructions where it has them.
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "cli/errors.h"
#include "files/path_text.h"
#include "history/backends.h"

namespace history {
namespace {

// Turns bytes in memory or a file's content into a digest, by the same three steps: initialise a
// context, feed it bytes, take the result. Bytes in memory reuse one context per thread, while a
// file gets a context of its own, fed chunk by chunk so that its size does not matter to memory.
// Any libcrypto failure becomes a std::runtime_error, and a failed open or read a
// cli::input_error.
constexpr size_t FILE_CHUNK_SIZE = 65536;

// The algorithm, fetched once; a context per digest.
const EVP_MD *sha256()
{
    // Initialised once even when threads race here; a failed fetch leaves null for good, so every
    // later call throws too.
    static EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) {
        throw std::runtime_error("libcrypto has no SHA-256");
    }
    return md;
}

struct context_deleter {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using context = std::unique_ptr<EVP_MD_CTX, context_deleter>;

context started()
{
    context c(EVP_MD_CTX_new());
    if (c == nullptr || EVP_DigestInit_ex2(c.get(), sha256(), nullptr) != 1) {
        throw std::runtime_error("libcrypto could not start a SHA-256");
    }
    return c;
}

void add(EVP_MD_CTX *c, const void *data, size_t size)
{
    if (EVP_DigestUpdate(c, data, size) != 1) {
        throw std::runtime_error("libcrypto could not take bytes for a SHA-256");
    }
}

digest finished(EVP_MD_CTX *c)
{
    digest out{};
    unsigned size = 0;
    // The _ex form leaves the context allocated, which lets sha256_of initialise it again.
    if (EVP_DigestFinal_ex(c, out.data(), &size) != 1 || size != DIGEST_SIZE) {
        throw std::runtime_error("libcrypto could not end a SHA-256");
    }
    return out;
}

} // namespace

// One context for the digests of a module's bytes, taken again for each.
digest sha256_of(std::span<const uint8_t> bytes)
{
    thread_local const context c(EVP_MD_CTX_new());
    // Initialising on every call discards whatever an earlier digest left, even one that threw
    // halfway.
    if (c == nullptr || EVP_DigestInit_ex2(c.get(), sha256(), nullptr) != 1) {
        throw std::runtime_error("libcrypto could not start a SHA-256");
    }
    add(c.get(), bytes.data(), bytes.size());
    return finished(c.get());
}

digest sha256_of_file(const std::string &path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw cli::input_error(files::shown_name(path) + ": cannot read: " + std::strerror(errno));
    }
    const context c = started();
    std::array<uint8_t, FILE_CHUNK_SIZE> chunk{};
    for (;;) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            close(fd);
            throw cli::input_error(files::shown_name(path) +
                                   ": cannot read: " + std::strerror(error));
        }
        if (n == 0) {
            break;
        }
        // Only the n bytes just read count: 150000 bytes may come as 65536, 65536 and 18928.
        add(c.get(), chunk.data(), static_cast<size_t>(n));
    }
    close(fd);
    return finished(c.get());
}

} // namespace history
