// Starting the ARM host under qemu-arm, and one run of a dump through it.
#include "run/arm_runner.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/errors.h"
#include "host_wire.h"
#include "run/elf_header.h"
#include "record_layouts.h"

namespace run {
namespace {

namespace wire = hostemu::wire;

// The descriptor the host takes its socket on, as its command line says.
constexpr int HOST_SOCKET_FD = 3;
constexpr const char HOST_SOCKET_ARGUMENT[] = "3";
// The descriptor the host takes the device root's folder on, which the open message names
// as a path of it: no link put at the root's own path can move it.
constexpr int HOST_ROOT_FD = 4;
constexpr const char HOST_ROOT_PATH[] = "/proc/self/fd/4";
// A descriptor for the tool's end well clear of the ones the host is given.
constexpr int TOOL_SOCKET_FD_FIRST = 10;

// The error is a parameter rather than read from errno here, because posix_spawn returns its error
// and building the text first could change errno.
std::string system_error_text(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

// Expects a status filled in by waitpid.
std::string exit_text(int status)
{
    if (WIFEXITED(status)) {
        return "qemu-arm exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "qemu-arm was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "qemu-arm stopped";
}

// Copies the export's record from its wire form, casting the numbers to this build's own types.
hostemu::export_seen seen_of(const wire::export_seen &s)
{
    hostemu::export_seen out;
    out.attempted = s.attempted;
    out.opened = s.opened;
    out.open_error = s.open_error;
    out.device = static_cast<dev_t>(s.device);
    out.inode = static_cast<ino_t>(s.inode);
    out.bytes_written = static_cast<long>(s.bytes_written);
    return out;
}

} // namespace

arm_runner::arm_runner(const std::string &library, int device_root_fd, const arm_needs &needs)
    : library_(library)
{
    start(needs, device_root_fd);
    wire::open_request open;
    open.library = std::filesystem::absolute(library).string();
    open.device_root = HOST_ROOT_PATH;
    try {
        wire::send_message(fd_, wire::kind::open, wire::encode(open));
    } catch (const wire::wire_error &e) {
        host_stopped(e.what());
    }
    wire::ready_reply ready;
    try {
        ready = wire::decode_ready(reply(static_cast<uint32_t>(wire::kind::ready)));
    } catch (const wire::wire_error &e) {
        host_stopped(std::string("a broken ready message: ") + e.what());
    }
    if (ready.version != wire::VERSION || ready.pointer_size != 4 ||
        ready.record_size != hostemu::DEVICE_RECORD_SIZE) {
        host_stopped("it is no 32-bit host of this tool (protocol version " +
                     std::to_string(ready.version) + ", " + std::to_string(ready.pointer_size) +
                     "-byte pointers, a record of " + std::to_string(ready.record_size) +
                     " bytes)");
    }
}

arm_runner::~arm_runner()
{
    // The socket must be closed before the wait: a host still waiting for a request would
    // otherwise not end, and waitpid would not return. After host_stopped both fd_ and pid_ are -1
    // and nothing is left to do here.
    if (fd_ >= 0) {
        (void)close(fd_); // the host sees the end of the stream and stops
    }
    int status = 0;
    // Only an interrupted wait is repeated; the loop has no other work.
    while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

const char *arm_runner::build() const
{
    return ARM32_BUILD_NAME;
}

void arm_runner::start(const arm_needs &needs, int device_root_fd)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw cli::input_error(system_error_text("cannot make a socket pair", errno));
    }
    // The tool's end never sits where the host's is put: a dup2 onto a descriptor's own
    // number would leave it closed on exec.
    fd_ = fcntl(ends[0], F_DUPFD_CLOEXEC, TOOL_SOCKET_FD_FIRST);
    const int host_end = fcntl(ends[1], F_DUPFD_CLOEXEC, TOOL_SOCKET_FD_FIRST);
    const int host_root = fcntl(device_root_fd, F_DUPFD_CLOEXEC, TOOL_SOCKET_FD_FIRST);
    const int error_placing = errno;
    (void)close(ends[0]); // duplicated above
    (void)close(ends[1]);
    if (fd_ < 0 || host_end < 0 || host_root < 0) {
        for (const int fd : {host_end, host_root}) {
            if (fd >= 0) {
                (void)close(fd); // never handed to the host
            }
        }
        throw cli::input_error(
            system_error_text("cannot place the socket pair and the device root", error_placing));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The host reads nothing of the tool's input (a list of paths, maybe) and writes
    // nothing to its output (the report): its own lines go to standard error.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, host_end, HOST_SOCKET_FD);
    posix_spawn_file_actions_adddup2(&actions, host_root, HOST_ROOT_FD);
    std::string qemu = needs.qemu;
    std::string l_option = "-L";
    std::string sysroot = needs.sysroot;
    std::string host = needs.host;
    std::string socket_argument = HOST_SOCKET_ARGUMENT;
    char *argv[] = {qemu.data(), l_option.data(),        sysroot.data(),
                    host.data(), socket_argument.data(), nullptr};
    const int error = posix_spawn(&pid_, qemu.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    (void)close(host_end); // the host holds its own copies now
    (void)close(host_root);
    if (error != 0) {
        pid_ = -1;
        throw cli::input_error(system_error_text("cannot start " + needs.qemu, error));
    }
}

// Returns the payload of the next message if it is of the expected kind. Each other outcome ends
// in host_stopped, which throws, so the code below each call may rely on its check.
std::vector<uint8_t> arm_runner::reply(uint32_t expected)
{
    std::optional<wire::message> m;
    try {
        m = wire::receive_message(fd_);
    } catch (const wire::wire_error &e) {
        host_stopped(e.what());
    }
    // No message and no error means the stream ended between messages.
    if (!m) {
        host_stopped("it closed the connection");
    }
    // A failure may come in place of any expected kind, so it is looked at first and its text
    // becomes the reason.
    if (m->type == wire::kind::failure) {
        std::string why;
        try {
            why = wire::decode_failure(m->payload);
        } catch (const wire::wire_error &e) {
            why = std::string("a broken failure message: ") + e.what();
        }
        host_stopped(why);
    }
    if (static_cast<uint32_t>(m->type) != expected) {
        host_stopped("a message of kind " + std::to_string(static_cast<uint32_t>(m->type)) +
                     " where " + std::to_string(expected) + " belongs");
    }
    return std::move(m->payload);
}

// Does not return. It closes the socket, waits for the process and throws, leaving fd_ and pid_ at
// -1, so the runner cannot be used for another run.
void arm_runner::host_stopped(const std::string &why)
{
    (void)close(fd_); // a host still waiting for a request stops at the end of the stream
    fd_ = -1;
    int status = 0;
    pid_t done = -1;
    while (pid_ > 0 && (done = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // The exit is mentioned only when it adds something: a host that left with status 0 gives the
    // reason alone, one that left with 1 adds "(qemu-arm exited with status 1)".
    const bool clean = done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    throw cli::input_error(library_ + ": the 32-bit ARM host: " + why +
                           (done > 0 && !clean ? " (" + exit_text(status) + ")" : ""));
}

// Keeps one copy of each distinct format and returns a pointer into formats_, so the pointers in a
// result are good only as long as formats_ holds those strings.
const char *arm_runner::interned(std::string format)
{
    return formats_.insert(std::move(format)).first->c_str();
}

void arm_runner::run(const files::dump_file &dump, bool keep_log, result &out)
{
    wire::run_request request;
    // A fresh state is asked for only while fresh_ is set, and it is cleared below, so later dumps
    // run on the state the earlier ones left.
    request.flags = (fresh_ ? wire::RUN_FRESH_STATE : 0) | (keep_log ? wire::RUN_KEEP_LOG : 0) |
                    (keep_export_ ? wire::RUN_KEEP_EXPORT : 0);
    request.dump = dump.bytes;
    fresh_ = false;
    wire::run_outcome o;
    try {
        wire::send_message(fd_, wire::kind::run, wire::encode(request));
        o = wire::decode_outcome(reply(static_cast<uint32_t>(wire::kind::outcome)));
    } catch (const wire::wire_error &e) {
        host_stopped(e.what());
    }
    // Checked before out is touched: the log loop below relies on the texts being there exactly
    // when they were asked for.
    if (o.log_kept != keep_log) {
        host_stopped("an outcome with the log's texts kept otherwise than asked");
    }
    out.build = ARM32_BUILD_NAME;
    out.access = std::move(o.access);
    out.image = std::move(o.image);
    // Converts the device's record into the tool's own and must come before o.record is moved away
    // on the next line.
    hostemu::record_from_device(o.record, *out.record);
    out.device_record = std::move(o.record);
    // The result may be reused from an earlier run, so its lists are emptied before this run's
    // entries are added.
    out.formats.clear();
    out.log.clear();
    for (wire::log_line &l : o.log) {
        // The formats are collected for every line, even when the log's texts are not kept.
        out.formats.push_back(interned(std::move(l.format)));
        if (keep_log) {
            out.log.push_back({l.prio, std::move(l.tag), std::move(l.text)});
        }
    }
    out.log_kept = keep_log;
    out.log_lines_lost = static_cast<size_t>(o.log_lines_lost);
    out.properties_set.clear();
    for (wire::property &p : o.properties_set) {
        out.properties_set.emplace_back(std::move(p.name), std::move(p.value));
    }
    out.export_seen = seen_of(o.seen);
    out.export_after.reset(); // the ARM host writes the export itself
    out.exported = std::move(o.exported);
}

} // namespace run
