// The messages between the workstation tool and the emulated host of another machine's
// build (the 32-bit ARM host under qemu-arm), over one stream socket: a header (magic,
// kind, payload size) and a payload of little-endian numbers and length-prefixed byte
// strings. Every length is bounded before anything is held; a message that ends early,
// runs on past its fields or breaks a bound is refused with wire_error.
#ifndef ZORBEL_HOSTEMU_HOST_WIRE_H
#define ZORBEL_HOSTEMU_HOST_WIRE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "eeprom_read.h"
#include "export_contents.h"
#include "record_layouts.h"
#include "reference_layout.h"
#include "s5k3l8_vorn_eeprom.h"

namespace hostemu::wire {

struct wire_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "ZWH1" read as a little-endian word; the version grows with any change of a message.
constexpr uint32_t MAGIC = 0x3148575au;
constexpr uint32_t VERSION = 1;

enum class kind : uint32_t {
    open = 1,    // tool: the protocol version, the library to load, the device root
    ready = 2,   // host: the version, the record's size in its layout, its pointer size
    run = 3,     // tool: one dump and how to run it
    outcome = 4, // host: what the run left
    failure = 5, // host: why it cannot go on (the text for a person); it stops then
};

constexpr size_t HEADER_SIZE = 12;                    // magic, kind, payload size: 32-bit each
constexpr size_t PAYLOAD_SIZE_MAX = size_t{64} << 20; // far above any outcome's bound below

// Bounds of the fields, each the capacity of what it carries.
constexpr size_t PATH_SIZE_MAX = 4096;
constexpr size_t FAILURE_TEXT_SIZE_MAX = 4096;
constexpr size_t DUMP_SIZE_MAX = IMAGE_SIZE; // the tool holds no more of a dump
constexpr size_t READS_MAX = size_t{MEMORY_MAP_CAPACITY} * MEM_SETTING_CAPACITY;
constexpr size_t IMAGE_SIZE_MAX = READS_MAX * DUMP_SIZE_MAX; // every read taking a whole dump
constexpr size_t LOG_LINES_MAX = 16384;                      // the log stand-in's capacity
constexpr size_t LOG_TAG_SIZE_MAX = 32;
constexpr size_t LOG_FORMAT_SIZE_MAX = 320;
constexpr size_t LOG_TEXT_SIZE_MAX = 1024;
constexpr size_t PROPERTIES_MAX = 1024; // the property stand-in's capacity
constexpr size_t PROPERTY_NAME_SIZE_MAX = 256;
constexpr size_t PROPERTY_VALUE_SIZE_MAX = 92;
// Bytes of the export file sent back; a longer file is sent this far, with its size.
constexpr size_t EXPORT_BYTES_MAX = 65536;

// How to run a dump (run's flags).
constexpr uint32_t RUN_FRESH_STATE = 1u << 0; // restore the library's fresh state first
constexpr uint32_t RUN_KEEP_LOG = 1u << 1;    // format and send every line's text
constexpr uint32_t RUN_KEEP_EXPORT = 1u << 2; // send the export file's bytes after the run
constexpr uint32_t RUN_FLAGS = RUN_FRESH_STATE | RUN_KEEP_LOG | RUN_KEEP_EXPORT;

struct open_request {
    uint32_t version = VERSION;
    std::string library;
    std::string device_root;
};

struct ready_reply {
    uint32_t version = VERSION;
    uint32_t pointer_size = 0;
    uint32_t record_size = 0;
};

struct run_request {
    uint32_t flags = 0;
    std::vector<uint8_t> dump;
};

struct log_line {
    int32_t prio = 0;
    std::string tag;    // empty unless the texts were kept
    std::string format; // as the library passed it
    std::string text;   // as formatted; empty unless the texts were kept
};

struct property {
    std::string name;
    std::string value;
};

// What the emulated host saw of the export in the run (see device_folder.h).
struct export_seen {
    bool attempted = false;
    bool opened = false;
    int32_t open_error = 0; // Linux's errno numbers, the same on both machines
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t bytes_written = 0;
};

struct run_outcome {
    eeprom_access access;        // the power steps and the reads of the module table
    std::vector<uint8_t> image;  // the bytes lent to the library
    std::vector<uint8_t> record; // DEVICE_RECORD_SIZE bytes, as the host's record held them
    bool log_kept = false;
    std::vector<log_line> log;
    uint64_t log_lines_lost = 0;
    std::vector<property> properties_set;
    int32_t export_opens = 0;
    int32_t export_writes = 0;
    export_seen seen;
    std::optional<export_contents> exported; // after a run that opened it, when asked for
};

std::vector<uint8_t> encode(const open_request &m);
std::vector<uint8_t> encode(const ready_reply &m);
std::vector<uint8_t> encode(const run_request &m);
std::vector<uint8_t> encode(const run_outcome &m);
std::vector<uint8_t> encode_failure(std::string_view text);

open_request decode_open(std::span<const uint8_t> payload);
ready_reply decode_ready(std::span<const uint8_t> payload);
run_request decode_run(std::span<const uint8_t> payload);
run_outcome decode_outcome(std::span<const uint8_t> payload);
std::string decode_failure(std::span<const uint8_t> payload);

struct message {
    kind type = kind::failure;
    std::vector<uint8_t> payload;
};

// Writes the header and the payload whole (a short write is continued, an interrupted
// one retried; a peer that went away is an error, not a signal). Throws wire_error.
void send_message(int fd, kind type, std::span<const uint8_t> payload);
// The next message; nullopt when the peer closed the stream before a header began.
// Throws wire_error on a short read, a wrong magic, an unknown kind or a payload
// larger than PAYLOAD_SIZE_MAX.
std::optional<message> receive_message(int fd);

} // namespace hostemu::wire

#endif
