// The image bytes the host lends the library for one call, in a block of exactly the
// lent count: on the heap (so that an address checker sees any read past it), or with
// the last byte right before a page that cannot be read (so that such a read faults
// in any build, the ARM one included).
#ifndef ZORBEL_HOSTEMU_LENT_IMAGE_H
#define ZORBEL_HOSTEMU_LENT_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace hostemu {

enum class lending { exact_heap_block, before_guard_page };

class lent_image {
  public:
    // count bytes: those of bytes first, then erased bytes (0xFF) where bytes ends
    // before count. Throws std::runtime_error when the memory cannot be had.
    lent_image(std::span<const uint8_t> bytes, size_t count, lending how);
    // Exactly the given bytes.
    lent_image(std::span<const uint8_t> bytes, lending how) : lent_image(bytes, bytes.size(), how)
    {
    }
    ~lent_image();
    lent_image(const lent_image &) = delete;
    lent_image &operator=(const lent_image &) = delete;

    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    uint8_t *data_ = nullptr;
    uint8_t *mapping_ = nullptr; // before_guard_page only
    size_t mapping_size_ = 0;
};

} // namespace hostemu

#endif
