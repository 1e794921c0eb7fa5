// A fresh folder under the system's temporary folder, removed with everything in it
// by the destructor.
#ifndef ZORBEL_TEMP_DIR_H
#define ZORBEL_TEMP_DIR_H

#include <string>

namespace fixture {

class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

} // namespace fixture

#endif
