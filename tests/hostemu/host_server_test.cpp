// The emulated host server on its own socket, in a child process as the tool starts
// it: a whole run of the valid image comes back as the host's own run leaves it, and a
// peer that speaks another version, starts with anything but an open, names a library
// that does not load or asks what no run takes hears why in a failure message, after
// which the server stops with status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_folder.h"
#include "eeprom_image.h"
#include "fixed_names.h"
#include "host_server.h"
#include "host_wire.h"
#include "loader.h"
#include "temp_dir.h"

namespace {

namespace wire = hostemu::wire;

// The server in a forked child on one end of a socket pair; the test speaks on the
// other end and gets the child's exit status at the end.
class server_child {
  public:
    server_child()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            _exit(hostemu::serve(ends[1]));
        }
        close(ends[1]);
        fd_ = ends[0];
    }
    ~server_child()
    {
        if (fd_ >= 0) {
            (void)exit_status();
        }
    }
    server_child(const server_child &) = delete;
    server_child &operator=(const server_child &) = delete;

    void send(wire::kind k, const std::vector<uint8_t> &payload) const
    {
        wire::send_message(fd_, k, payload);
    }
    wire::message receive() const
    {
        std::optional<wire::message> m = wire::receive_message(fd_);
        EXPECT_TRUE(m.has_value());
        return m ? std::move(*m) : wire::message{};
    }
    std::string failure() const
    {
        const wire::message m = receive();
        EXPECT_EQ(m.type, wire::kind::failure);
        return m.type == wire::kind::failure ? wire::decode_failure(m.payload) : "";
    }
    // Closes the tool's end and waits for the server.
    int exit_status()
    {
        close(fd_);
        fd_ = -1;
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

std::vector<uint8_t> open_payload(uint32_t version, const std::string &library,
                                  const std::string &root)
{
    return wire::encode(wire::open_request{version, library, root});
}

TEST(HostServer, RunsTheHostCycle)
{
    fixture::temp_dir dir;
    hostemu::prepare_device_root(dir.path());
    hostemu::stop_camera_redirect(); // this process's own; the server makes its own
    server_child s;
    s.send(wire::kind::open,
           open_payload(wire::VERSION, hostemu::built_library_path(), dir.path()));
    const wire::message ready = s.receive();
    ASSERT_EQ(ready.type, wire::kind::ready);
    const wire::ready_reply r = wire::decode_ready(ready.payload);
    EXPECT_EQ(r.pointer_size, sizeof(void *));
    EXPECT_EQ(r.record_size, 76244u);

    const std::vector<uint8_t> image = hostemu::eeprom_image::valid().bytes();
    s.send(wire::kind::run, wire::encode(wire::run_request{wire::RUN_FLAGS, image}));
    const wire::message m = s.receive();
    ASSERT_EQ(m.type, wire::kind::outcome);
    const wire::run_outcome o = wire::decode_outcome(m.payload);
    EXPECT_EQ(o.image, image);
    ASSERT_EQ(o.access.reads.size(), 1u);
    EXPECT_EQ(o.access.reads[0].delivered, 4954u);
    EXPECT_EQ(o.record[228], 1) << "is_afc item";
    EXPECT_EQ(o.record[44], 0x5A) << "raw_num_bytes 4954, low byte";
    EXPECT_TRUE(o.log_kept);
    ASSERT_EQ(o.log.size(), 147u);
    EXPECT_TRUE(
        o.log[0].text.starts_with("<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: "));
    EXPECT_TRUE(o.log[0].text.ends_with(": Enter\n"));
    EXPECT_EQ(o.log[0].format, "<SENSOR><ERROR> %s: %d: Enter\n");
    EXPECT_EQ(o.log[0].tag, hostemu::LOG_TAG);
    ASSERT_EQ(o.properties_set.size(), 1u);
    EXPECT_EQ(o.properties_set[0].value, "ok");
    EXPECT_TRUE(o.seen.opened);
    EXPECT_EQ(o.seen.bytes_written, 2048);
    ASSERT_TRUE(o.exported.has_value());
    EXPECT_EQ(o.exported->size, 2048u);
    EXPECT_EQ(o.exported->bytes[1], (7 * 1 + 3)) << "the builder's blob byte 1";

    // Without the texts, and in sequence: the formats alone.
    s.send(wire::kind::run, wire::encode(wire::run_request{0, image}));
    const wire::run_outcome quiet = wire::decode_outcome(s.receive().payload);
    EXPECT_FALSE(quiet.log_kept);
    ASSERT_EQ(quiet.log.size(), 147u);
    EXPECT_EQ(quiet.log[0].text, "");
    EXPECT_EQ(quiet.log[0].format, "<SENSOR><ERROR> %s: %d: Enter\n");
    EXPECT_FALSE(quiet.exported.has_value());
    EXPECT_EQ(s.exit_status(), 0);
}

struct refusal_case {
    const char *name;
    bool open_first; // a good open before the message
    wire::kind kind;
    std::vector<uint8_t> payload;
    std::string why;
};

TEST(HostServer, RefusesWhatItCannotTake)
{
    fixture::temp_dir dir;
    const std::string library = hostemu::built_library_path();
    const refusal_case cases[] = {
        {"OtherVersion", false, wire::kind::open, open_payload(2, library, dir.path()),
         "the peer speaks version 2, this host version 1"},
        {"RunBeforeOpen", false, wire::kind::run, wire::encode(wire::run_request{}),
         "the peer's first message is not an open"},
        {"NoLibrary", false, wire::kind::open, open_payload(1, "/nowhere/lib.so", dir.path()),
         "cannot load the library: /nowhere/lib.so: cannot open shared object file: No such "
         "file or directory"},
        {"UnknownFlag", true, wire::kind::run, {8, 0, 0, 0, 0, 0, 0, 0}, "unknown run flags 8"},
        {"AnotherOpen", true, wire::kind::open, open_payload(1, library, dir.path()),
         "a message of kind 1 where a run belongs"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        server_child s;
        if (c.open_first) {
            s.send(wire::kind::open, open_payload(wire::VERSION, library, dir.path()));
            EXPECT_EQ(s.receive().type, wire::kind::ready);
        }
        s.send(c.kind, c.payload);
        EXPECT_EQ(s.failure(), c.why);
        EXPECT_EQ(s.exit_status(), 1);
    }
}

} // namespace
