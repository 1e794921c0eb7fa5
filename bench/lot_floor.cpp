// The floor of a lot's CSV: the least a program must do to write one CSV row a dump
// through the library, for scripts/lot-bench to set zorbel-otp's rate against. Each
// folder is walked as the tool walks it (depth first, each folder's entries sorted);
// each file is opened, read (up to one byte past the image) and closed; the library,
// loaded as the host loads it and put back in its fresh state, formats it (slot 1) and
// answers the items query (slot 0), its log lines dropped unformatted; the row is the
// path, the bytes read, the published status and the error mask. The export's open
// goes to the emulated host's, which has no device folder here and refuses it at once:
// no file is written, no system call made.
//   zorbel_lot_floor OUT.csv FOLDER...
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "loader.h"
#include "log_stub.h"
#include "property_stub.h"
#include "reference_layout.h"
#include "s5k3l8_vorn_eeprom.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t READ_SIZE = hostemu::IMAGE_SIZE + 1; // one past tells a longer file
constexpr size_t FLUSH_SIZE = 1 << 20;                // bytes of rows written at a time
constexpr const char STATUS[] = "persist.camera.otp.main.status";
constexpr const char STATUS_VALUE[] = "persist.camera.otp.main.status.value";

struct floor_run {
    hostemu::loaded_library &lib;
    calibration_record &record; // reused from dump to dump, as a host would
    std::vector<uint8_t> &bytes;
    std::string &rows;
    std::FILE *out;
};

void flush(floor_run &r)
{
    if (std::fwrite(r.rows.data(), 1, r.rows.size(), r.out) != r.rows.size()) {
        throw std::runtime_error(std::string("cannot write the rows: ") + std::strerror(errno));
    }
    r.rows.clear();
}

// Reads the file's first bytes; -1 with errno set when it cannot be read.
ssize_t read_dump(const char *path, uint8_t *bytes)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const ssize_t n = ::read(fd, bytes, READ_SIZE);
    (void)::close(fd); // opened for reading only
    return n;
}

void add_row(floor_run &r, const std::string &path)
{
    const ssize_t n = read_dump(path.c_str(), r.bytes.data());
    r.rows += path;
    if (n < 0) {
        r.rows += ",,,";
        r.rows += std::strerror(errno);
        r.rows += "\r\n";
        return;
    }
    const size_t lent = std::min(static_cast<size_t>(n), hostemu::IMAGE_SIZE);
    r.record.raw_buffer = lent == 0 ? nullptr : r.bytes.data();
    r.record.raw_num_bytes = static_cast<int32_t>(lent);
    r.lib.restore_fresh_state();
    property_stub_clear();
    r.lib.format(&r.record);
    r.lib.query_items(&r.record);
    r.record.raw_buffer = nullptr;
    const char *status = "";
    const char *mask = "0";
    for (size_t i = 0; i < property_stub_count(); ++i) {
        const property_stub_record *p = property_stub_entry(i);
        if (std::strcmp(p->name, STATUS) == 0) {
            status = p->value;
        } else if (std::strcmp(p->name, STATUS_VALUE) == 0) {
            mask = p->value;
        }
    }
    r.rows += ',';
    r.rows += std::to_string(n);
    r.rows += ',';
    r.rows += status;
    r.rows += ',';
    r.rows += mask;
    r.rows += ",\r\n";
    if (r.rows.size() >= FLUSH_SIZE) {
        flush(r);
    }
}

// Depth first, each folder's entries in sorted order, as the tool walks a folder: one
// frame a folder level.
// NOLINTNEXTLINE(misc-no-recursion)
void walk(floor_run &r, const fs::path &folder)
{
    std::vector<fs::directory_entry> entries(fs::directory_iterator(folder), {});
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return a.path().filename() < b.path().filename();
    });
    for (const fs::directory_entry &e : entries) {
        if (e.is_directory()) {
            walk(r, e.path());
        } else {
            add_row(r, e.path().string());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zorbel_lot_floor OUT.csv FOLDER...\n");
        return 2;
    }
    try {
        hostemu::loaded_library lib(hostemu::built_library_path());
        const auto record = std::make_unique<calibration_record>();
        std::vector<uint8_t> bytes(READ_SIZE);
        std::string rows = "path,bytes,published,error_mask,error\r\n";
        rows.reserve(FLUSH_SIZE + 4096);
        std::FILE *out = std::fopen(argv[1], "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "zorbel_lot_floor: %s: %s\n", argv[1], std::strerror(errno));
            return 2;
        }
        floor_run r{lib, *record, bytes, rows, out};
        log_stub_set_mode(LOG_STUB_DISCARD);
        for (int i = 2; i < argc; ++i) {
            walk(r, argv[i]);
        }
        flush(r);
        if (std::fclose(r.out) != 0) {
            std::fprintf(stderr, "zorbel_lot_floor: %s: %s\n", argv[1], std::strerror(errno));
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zorbel_lot_floor: %s\n", e.what());
        return 2;
    }
    return 0;
}
