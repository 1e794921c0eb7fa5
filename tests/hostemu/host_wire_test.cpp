// The messages between the tool and the ARM host: every field back as it went, the
// bytes as the wire carries them, and every message that ends early, runs on, breaks
// a bound or comes framed wrongly refused with a reason, never taken in part.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "host_wire.h"

namespace {

namespace wire = hostemu::wire;

// Two reads, two log lines and two properties exercise the repeated fields. The encoded layout
// matters too: the two reads and the three image bytes enter the offsets the cut and bound tests
// compute by hand, so a change here must be carried over to them.
wire::run_outcome full_outcome()
{
    wire::run_outcome m;
    m.access.power_up_steps = 1;
    m.access.power_down_steps = 2;
    m.access.reads = {{0xA0, 0, 4954, 4954}, {0xA2, 16, 8, 3}};
    m.image = {0x01, 0x80, 0xFF};
    // The length must be exactly the record's size, or the decoder refuses the message. One byte
    // differs from the fill so that a record shifted by a byte would show.
    m.record.assign(hostemu::DEVICE_RECORD_SIZE, 0xA5);
    m.record[408] = 0x3F;
    m.log_kept = true;
    m.log = {{6, "zorbel", "%s: %d: Enter\n", "f: 14: Enter\n"}, {6, "zorbel", "x\n", "x\n"}};
    m.log_lines_lost = 7;
    m.properties_set = {{"persist.camera.otp.main.status", "fail"},
                        {"persist.camera.otp.main.status.value", "36"}};
    m.export_opens = 1;
    m.export_writes = 3;
    // The inode is above 4294967295, so a field cut to 32 bits would not come back equal.
    m.seen = {true, true, 0, 0x801, 123456789012ull, 2048};
    // The size is not the count of bytes held: 2049 beside two bytes shows that each travels on
    // its own.
    m.exported = hostemu::export_contents{2049, {0x5A, 0x5B}};
    return m;
}

void expect_same(const wire::run_outcome &a, const wire::run_outcome &b)
{
    EXPECT_EQ(a.access.power_up_steps, b.access.power_up_steps);
    EXPECT_EQ(a.access.power_down_steps, b.access.power_down_steps);
    // A differing count leaves this helper at once, so the loop cannot index past the end of b.
    ASSERT_EQ(a.access.reads.size(), b.access.reads.size());
    for (size_t i = 0; i < a.access.reads.size(); ++i) {
        // The entries are compared as raw bytes, which suits only a type without padding between
        // its members.
        EXPECT_EQ(std::memcmp(&a.access.reads[i], &b.access.reads[i], sizeof a.access.reads[i]), 0);
    }
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.record, b.record);
    EXPECT_EQ(a.log_kept, b.log_kept);
    ASSERT_EQ(a.log.size(), b.log.size());
    for (size_t i = 0; i < a.log.size(); ++i) {
        EXPECT_EQ(a.log[i].prio, b.log[i].prio);
        EXPECT_EQ(a.log[i].tag, b.log[i].tag);
        EXPECT_EQ(a.log[i].format, b.log[i].format);
        EXPECT_EQ(a.log[i].text, b.log[i].text);
    }
    EXPECT_EQ(a.log_lines_lost, b.log_lines_lost);
    ASSERT_EQ(a.properties_set.size(), b.properties_set.size());
    for (size_t i = 0; i < a.properties_set.size(); ++i) {
        EXPECT_EQ(a.properties_set[i].name, b.properties_set[i].name);
        EXPECT_EQ(a.properties_set[i].value, b.properties_set[i].value);
    }
    EXPECT_EQ(a.export_opens, b.export_opens);
    EXPECT_EQ(a.export_writes, b.export_writes);
    // Member by member: the bytes between the flags and the error are padding.
    EXPECT_EQ(a.seen.attempted, b.seen.attempted);
    EXPECT_EQ(a.seen.opened, b.seen.opened);
    EXPECT_EQ(a.seen.open_error, b.seen.open_error);
    EXPECT_EQ(a.seen.device, b.seen.device);
    EXPECT_EQ(a.seen.inode, b.seen.inode);
    EXPECT_EQ(a.seen.bytes_written, b.seen.bytes_written);
    ASSERT_EQ(a.exported.has_value(), b.exported.has_value());
    // The outcome sent holds an export, so once both agree on having one, both can be read here.
    EXPECT_EQ(a.exported->size, b.exported->size);
    EXPECT_EQ(a.exported->bytes, b.exported->bytes);
}

// Turns the decoder's answer into text: the reason of a wire_error, or "(taken)" when nothing is
// thrown. Any other exception passes through and fails the test. The plain function pointer
// accepts lambdas that capture nothing.
std::string refusal(void (*decode)(const std::vector<uint8_t> &), const std::vector<uint8_t> &p)
{
    try {
        decode(p);
    } catch (const wire::wire_error &e) {
        return e.what();
    }
    return "(taken)";
}

TEST(HostWire, EveryFieldComesBack)
{
    const wire::run_outcome sent = full_outcome();
    expect_same(wire::decode_outcome(wire::encode(sent)), sent);

    const wire::open_request open =
        wire::decode_open(wire::encode(wire::open_request{1, "/a/lib.so", "/r"}));
    EXPECT_EQ(open.version, 1u);
    EXPECT_EQ(open.library, "/a/lib.so");
    EXPECT_EQ(open.device_root, "/r");
    const wire::ready_reply ready =
        wire::decode_ready(wire::encode(wire::ready_reply{1, 4, 76244}));
    EXPECT_EQ(ready.pointer_size, 4u);
    EXPECT_EQ(ready.record_size, 76244u);
    EXPECT_EQ(wire::decode_failure(wire::encode_failure("no library")), "no library");
}

// Little-endian words, a byte string as its 32-bit length and its bytes.
TEST(HostWire, BytesAsTheWireCarriesThem)
{
    // The two flags together make 5, the first word; the second is the dump's length, 2, and the
    // two bytes follow with no padding after them.
    const std::vector<uint8_t> run = wire::encode(
        wire::run_request{wire::RUN_FRESH_STATE | wire::RUN_KEEP_EXPORT, {0xAB, 0xCD}});
    EXPECT_EQ(run, (std::vector<uint8_t>{0x05, 0, 0, 0, 0x02, 0, 0, 0, 0xAB, 0xCD}));
    const wire::run_request back = wire::decode_run(run);
    EXPECT_EQ(back.flags, 5u);
    EXPECT_EQ(back.dump, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(HostWire, CutShortOrRunningOnIsRefused)
{
    const std::vector<uint8_t> whole = wire::encode(full_outcome());
    // Every cut outside the record's bytes, and every 4099th inside them (a cut there is
    // one case, and each costs a copy of what came before, under qemu too).
    constexpr size_t RECORD_BYTES_AT = 4 + 4 + 4 + 2 * 16 + 4 + 3 + 4;
    constexpr size_t INSIDE_STEP = 4099;
    for (size_t size = 0; size<whole.size(); size += size> RECORD_BYTES_AT &&
                                  size < RECORD_BYTES_AT + hostemu::DEVICE_RECORD_SIZE
                              ? INSIDE_STEP
                              : 1) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        // An assertion rather than an expectation, so the first cut that is wrongly taken ends the
        // test instead of repeating the failure for those after it.
        ASSERT_EQ(
            refusal([](const std::vector<uint8_t> &p) { (void)wire::decode_outcome(p); }, cut),
            "the message ends inside a field")
            << size << " bytes";
    }
    // Every field still decodes from the whole message, so only the check for leftover bytes can
    // refuse this one.
    std::vector<uint8_t> longer = whole;
    longer.push_back(0);
    EXPECT_EQ(refusal([](const std::vector<uint8_t> &p) { (void)wire::decode_outcome(p); }, longer),
              "1 bytes past the message's fields");
}

struct bound_case {
    const char *name;
    std::vector<uint8_t> payload;
    void (*decode)(const std::vector<uint8_t> &);
    std::string why;
};

// Built by hand because the encoder itself refuses a dump above the bound. The length is written
// low byte first in two bytes, so size must stay below 65536: 4954 is 0x135A and goes out as 5A 13
// 00 00.
std::vector<uint8_t> run_with_dump_of(size_t size)
{
    std::vector<uint8_t> p = {
        0, 0, 0, 0, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0};
    // The bytes promised really follow, so an oversized dump is refused for its length and not for
    // ending early.
    p.resize(p.size() + size, 0xFF);
    return p;
}

// An outcome as encoded, with its record's length word changed: the record follows
// the power steps, the read count with its one read, and the image's three bytes.
std::vector<uint8_t> outcome_with_record_length(uint32_t length)
{
    wire::run_outcome m = full_outcome();
    // One read of 16 bytes puts the record's length word at 4 + 4 + 4 + 16 + 4 + 3 = 35.
    m.access.reads.resize(1);
    std::vector<uint8_t> p = wire::encode(m);
    constexpr size_t RECORD_LENGTH_AT = 4 + 4 + 4 + 16 + 4 + 3;
    // Only the length changes, and the fields after the record leave enough bytes for one more, so
    // 76245 is refused by the bound and not by the message's end. The word is copied in the host's
    // byte order, which matches the wire on a little-endian host.
    std::memcpy(p.data() + RECORD_LENGTH_AT, &length, sizeof length);
    return p;
}

TEST(HostWire, BoundsAreKept)
{
    const auto run = [](const std::vector<uint8_t> &p) { (void)wire::decode_run(p); };
    const auto outcome = [](const std::vector<uint8_t> &p) { (void)wire::decode_outcome(p); };
    std::vector<uint8_t> unknown_flag = run_with_dump_of(0);
    unknown_flag[0] = 0x08;
    std::vector<uint8_t> not_yes_or_no = wire::encode(full_outcome());
    // The log's "kept" flag follows the reads, the image and the record.
    not_yes_or_no[4 + 4 + 4 + 2 * 16 + 4 + 3 + 4 + hostemu::DEVICE_RECORD_SIZE] = 2;
    // Each limit is tried from both sides: a dump of 4954 is taken and 4955 is not. A record of
    // 76243 passes the upper bound and fails the exact size, while 76245 already fails the bound.
    const bound_case cases[] = {
        {"DumpAtTheImageSize", run_with_dump_of(4954), run, "(taken)"},
        {"DumpPastTheImageSize", run_with_dump_of(4955), run,
         "a field of 4955 entries, above its bound of 4954"},
        {"UnknownRunFlag", unknown_flag, run, "unknown run flags 8"},
        {"RecordOneByteShort", outcome_with_record_length(76243), outcome,
         "a record of 76243 bytes, not 76244"},
        {"RecordPastItsSize", outcome_with_record_length(76245), outcome,
         "a field of 76245 entries, above its bound of 76244"},
        {"FlagOfTwo", not_yes_or_no, outcome, "a yes/no field holds 2"},
    };
    for (const bound_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.decode, c.payload), c.why);
    }
    // The encoder keeps the same bound, so an oversized dump fails at the sender before anything
    // is written.
    wire::run_request big;
    big.dump.resize(4955);
    EXPECT_THROW((void)wire::encode(big), wire::wire_error);
}

// The two ends of a stream socket, closed at the end of the test.
struct socket_pair {
    // -1 marks an end that is not open, which the destructor skips.
    int fd[2] = {-1, -1};
    socket_pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~socket_pair()
    {
        for (int f : fd) {
            if (f >= 0) {
                close(f);
            }
        }
    }
    // Bypasses send_message so that malformed frames can be sent. The same thread reads
    // afterwards, so the bytes must fit the socket's buffer or the write would block.
    void send_raw(const std::vector<uint8_t> &bytes)
    {
        ASSERT_EQ(write(fd[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Ends the stream, so a receiver short of bytes sees its end instead of waiting. Resetting the
    // descriptor keeps the destructor from closing a number that may since belong to another file.
    void close_sender()
    {
        close(fd[1]);
        fd[1] = -1;
    }
    // A clean close between messages also gives "(taken)", since receive_message then returns
    // nothing rather than throwing.
    std::string refusal()
    {
        try {
            (void)wire::receive_message(fd[0]);
        } catch (const wire::wire_error &e) {
            return e.what();
        }
        return "(taken)";
    }
};

TEST(HostWire, FramingOnTheSocket)
{
    {
        socket_pair s;
        wire::send_message(s.fd[1], wire::kind::run, std::vector<uint8_t>{1, 2, 3});
        const std::optional<wire::message> m = wire::receive_message(s.fd[0]);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->type, wire::kind::run);
        EXPECT_EQ(m->payload, (std::vector<uint8_t>{1, 2, 3}));
        s.close_sender();
        EXPECT_FALSE(wire::receive_message(s.fd[0]).has_value()) << "closed between messages";
    }
    struct frame_case {
        const char *name;
        std::vector<uint8_t> bytes; // then the sender closes
        std::string why;
    };
    const std::vector<uint8_t> magic = {0x5A, 0x57, 0x48, 0x31};
    // Builds the 12 header bytes: the magic, then kind and size, each low byte first. A size of 10
    // becomes 0A 00 00 00.
    auto header = [&](uint32_t kind, uint32_t size) {
        std::vector<uint8_t> h = magic;
        for (uint32_t v : {kind, size}) {
            for (int i = 0; i < 4; ++i) {
                h.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        }
        return h;
    };
    std::vector<uint8_t> cut_payload = header(3, 10);
    cut_payload.insert(cut_payload.end(), {1, 2, 3});
    std::vector<uint8_t> wrong_magic = header(3, 0);
    // 'X' is 0x58 and lands in the lowest byte of the little-endian word, hence 0x31485758 in the
    // expected reason.
    wrong_magic[0] = 'X';
    // The oversized frame is a header alone, yet its reason names the size and not a cut payload:
    // the size is checked before the payload is read.
    const frame_case cases[] = {
        {"HeaderCutShort",
         {0x5A, 0x57, 0x48, 0x31, 3},
         "a message's header cut short after 5 of 12 bytes"},
        {"PayloadCutShort", cut_payload, "a message cut short after 3 of its 10 bytes"},
        {"WrongMagic", wrong_magic, "not a message of this protocol (magic 0x31485758)"},
        {"UnknownKind", header(9, 0), "a message of unknown kind 9"},
        {"KindZero", header(0, 0), "a message of unknown kind 0"},
        {"TooLarge", header(4, 0xFFFFFFFF), "a message of 4294967295 bytes"},
    };
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair for each case, so bytes left unread by one refused frame cannot reach the
        // next.
        socket_pair s;
        s.send_raw(c.bytes);
        s.close_sender();
        EXPECT_EQ(s.refusal(), c.why);
    }
}

} // namespace
