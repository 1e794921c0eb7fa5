// The device folder of the dual-camera export, redirected at the file-system boundary
// of the test process: the test program provides its own open (and write), which the
// loaded library binds to, so the shipped library keeps its real path.
#ifndef ZORBEL_FS_REDIRECT_H
#define ZORBEL_FS_REDIRECT_H

#include <cstddef>
#include <string>

namespace fixture {

constexpr const char DEVICE_CAMERA_DIR[] = "/data/misc/camera/";

// Opens of DEVICE_CAMERA_DIR + name go to dir + "/" + name instead.
void redirect_camera_dir(const std::string &dir);

// Write faults on descriptors opened through the redirect, for the next writes:
// each write takes at most max_bytes (0: no limit), and the first
// interrupted_writes writes fail with EINTR, and after failing_after bytes every
// write fails with EIO (negative: never).
struct write_faults {
    size_t max_bytes = 0;
    int interrupted_writes = 0;
    long failing_after = -1;
};
void set_write_faults(const write_faults &faults);

// How many opens and writes reached a redirected path since the last call.
struct redirect_counts {
    int opens = 0;
    int writes = 0;
    int open_flags = 0;
    unsigned open_mode = 0;
};
redirect_counts take_redirect_counts();

// A fresh folder under the system's temporary folder, removed by the destructor.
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
