// A copy of an image whose last byte sits at the end of a page, followed by a page
// that cannot be read: any read past the lent count stops the test with a fault.
#ifndef ZORBEL_GUARDED_BUFFER_H
#define ZORBEL_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixture {

class guarded_buffer {
  public:
    explicit guarded_buffer(const std::vector<uint8_t> &bytes);
    ~guarded_buffer();
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;

    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t *mapping_ = nullptr;
    size_t mapping_size_ = 0;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace fixture

#endif
