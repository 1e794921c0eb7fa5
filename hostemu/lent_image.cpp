// Lent image blocks: exact heap blocks and blocks that end at an unreadable page.
#include "lent_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include "reference_layout.h"

namespace hostemu {

lent_image::lent_image(std::span<const uint8_t> bytes, size_t count, lending how) : size_(count)
{
    if (how == lending::exact_heap_block) {
        data_ = new uint8_t[count];
    } else {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t data_pages = (count + page - 1) / page;
        // One page more than the data needs, for the guard: with 4096-byte pages, a count of 5000
        // takes 2 data pages and maps 12288 bytes.
        mapping_size_ = (data_pages + 1) * page;
        // An anonymous mapping takes no descriptor: -1, as mmap asks for one.
        void *m = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       // cppcheck-suppress invalidFunctionArg
                       -1, 0);
        if (m == MAP_FAILED) {
            throw std::runtime_error("lent image: mmap failed");
        }
        mapping_ = static_cast<uint8_t *>(m);
        uint8_t *guard = mapping_ + data_pages * page;
        if (mprotect(guard, page, PROT_NONE) != 0) {
            // A constructor that throws gets no destructor call, so the mapping is released here.
            munmap(mapping_, mapping_size_);
            throw std::runtime_error("lent image: mprotect failed");
        }
        // The block's last byte touches the guard, so a read just past it faults; for the count of
        // 5000, data_ starts 3192 bytes into the mapping.
        data_ = guard - count;
    }
    const size_t copied = std::min(bytes.size(), count);
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (copied != 0) {
        std::memcpy(data_, bytes.data(), copied);
    }
    if (count > copied) {
        std::memset(data_ + copied, ERASED_BYTE, count - copied);
    }
}

lent_image::~lent_image()
{
    // A set mapping_ means data_ points inside the mapping and must not reach delete[].
    if (mapping_ != nullptr) {
        munmap(mapping_, mapping_size_);
    } else {
        delete[] data_;
    }
}

} // namespace hostemu
