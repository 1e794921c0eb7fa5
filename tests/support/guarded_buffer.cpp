// Images placed right before an unreadable page.
#include "guarded_buffer.h"

#include <cstring>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace fixture {

guarded_buffer::guarded_buffer(const std::vector<uint8_t> &bytes) : size_(bytes.size())
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages. With 4096-byte pages, 4954 bytes take 2 data pages, the guard
    // begins at 8192 and the copy at 3238.
    const size_t data_pages = (size_ + page - 1) / page;
    mapping_size_ = (data_pages + 1) * page;
    void *m =
        mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        throw std::runtime_error("mmap failed");
    }
    mapping_ = static_cast<uint8_t *>(m);
    uint8_t *guard = mapping_ + data_pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        throw std::runtime_error("mprotect failed");
    }
    uint8_t *start = guard - size_;
    // With no bytes there is no data page: data_ then points at the guard itself, so even one read
    // faults.
    if (size_ != 0) {
        std::memcpy(start, bytes.data(), size_);
    }
    data_ = start;
}

guarded_buffer::~guarded_buffer()
{
    // The unmapping takes the start and full size of the mapping, guard page included, not data_,
    // which usually lies inside it.
    munmap(mapping_, mapping_size_);
}

} // namespace fixture
