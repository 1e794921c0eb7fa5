// zorbel-otp and the library it loads against the files around them, as an attacker
// or a careless user leaves them: links and odd files at the device's places, inputs
// without end, descriptions nested without end or with numbers out of range, names
// that are not UTF-8, and two runs on one device root.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_runner;

// A file outside the device root that a planted link points at: its bytes and mode
// must stay exactly as they were.
struct victim {
    fs::path path;
    std::string bytes;
    unsigned mode;
};

victim make_victim(const fs::path &path, size_t size, unsigned mode)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, static_cast<fs::perms>(mode));
    return {path, bytes, mode};
}

unsigned mode_of(const fs::path &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

void expect_untouched(const victim &v)
{
    EXPECT_EQ(slurp(v.path), v.bytes) << v.path;
    EXPECT_EQ(mode_of(v.path), v.mode) << v.path;
}

bool logged_open_failure(const json &run)
{
    return std::any_of(run["log"].begin(), run["log"].end(), [](const json &e) {
        const std::string text = e["text"];
        const std::string head = "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_arcsoft: ";
        return text.starts_with(head) && text.ends_with(": fail to open file\n");
    });
}

class Hostile : public Tool {
  protected:
    void SetUp() override
    {
        Tool::SetUp();
        outside_ = dir_ / "outside";
        fs::create_directories(outside_);
        fs::create_directories(device("data/misc/camera"));
        fs::create_directories(device("data/property"));
    }

    fs::path outside_; // beside the device root, never inside it
};

// What may stand at the export's place instead of a file of its own. The library
// writes nothing through any of them, logs its open failure and still publishes "ok".
struct export_case {
    const char *name;
    void (*plant)(const fs::path &at, const fs::path &outside);
};

const export_case EXPORT_CASES[] = {
    {"LinkToAFile", [](const fs::path &at,
                       const fs::path &outside) { fs::create_symlink(outside / "victim", at); }},
    {"LinkToNothing", [](const fs::path &at,
                         const fs::path &outside) { fs::create_symlink(outside / "created", at); }},
    {"LinkToACharacterDevice",
     [](const fs::path &at, const fs::path &) { fs::create_symlink("/dev/null", at); }},
    {"Fifo", [](const fs::path &at, const fs::path &) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
};

TEST_F(Hostile, ExportNeverWrittenThroughALinkOrIntoAnOddFile)
{
    for (const export_case &c : EXPORT_CASES) {
        SCOPED_TRACE(c.name);
        fs::remove(export_file());
        fs::remove(outside_ / "created");
        const victim v = make_victim(outside_ / "victim", 10000, 0600);
        c.plant(export_file(), outside_);
        struct stat planted {};
        ASSERT_EQ(lstat(export_file().c_str(), &planted), 0);
        struct stat dev_null {};
        ASSERT_EQ(stat("/dev/null", &dev_null), 0);

        const json run = inspect_json({sample("valid")}, 0)["dumps"][0];
        EXPECT_TRUE(logged_open_failure(run));
        EXPECT_EQ(run["published"], "ok");
        EXPECT_EQ(run["export"]["exists"], false);
        expect_untouched(v);
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside_ / "created")));
        // The planted thing itself is left as it was, mode included.
        struct stat after {};
        ASSERT_EQ(lstat(export_file().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        struct stat dev_null_after {};
        ASSERT_EQ(stat("/dev/null", &dev_null_after), 0);
        EXPECT_EQ(dev_null_after.st_mode, dev_null.st_mode);
    }
}

// A link at a property's place is said, taken as no value and replaced by the
// property's own file; the file it pointed at keeps its bytes and mode.
TEST_F(Hostile, PropertyFilesReplaceALinkAtTheirPlace)
{
    const victim status = make_victim(outside_ / "status-victim", 10000, 0600);
    const victim value = make_victim(outside_ / "value-victim", 300, 0640);
    fs::create_symlink(status.path, property_file(STATUS));
    fs::create_symlink(value.path, property_file(STATUS_VALUE));

    const tool_run r = tool(with_root({"inspect", "--json", sample("erased")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorbel-otp: zorbel-device/data/property/" + STATUS +
                         ": a link, never followed: taken as not set; replaced when the "
                         "property is written\n"
                         "zorbel-otp: zorbel-device/data/property/" +
                         STATUS_VALUE +
                         ": a link, never followed: taken as not set; replaced when the "
                         "property is written\n");
    const json doc = json::parse(r.out);
    expect_untouched(status);
    expect_untouched(value);
    for (const auto &[name, expected] :
         {std::pair{STATUS, "fail"}, std::pair{STATUS_VALUE, "63"}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(property_file(name))));
        EXPECT_EQ(slurp(property_file(name)), expected);
        EXPECT_EQ(mode_of(property_file(name)), 0644u);
    }
    EXPECT_EQ(doc["dumps"][0]["status"][STATUS], "fail");
    // Nothing of the writing is left beside them.
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(device("data/property"))) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{STATUS, STATUS_VALUE}));
}

// Writes bytes into a fifo from a child process, as long as a reader takes them.
pid_t feed_fifo(const fs::path &fifo, const std::string &bytes)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    return pid;
}

// A dump of any kind and length: only the image's 4954 bytes are taken; the report
// gives the file's size where it is known and says that the rest was ignored.
TEST_F(Hostile, DumpReadStopsAtTheImage)
{
    const std::string valid = slurp(sample("valid"));
    {
        // A gigabyte, sparse: the valid image, then zeros.
        std::ofstream(dir_ / "huge.bin", std::ios::binary) << valid;
        fs::resize_file(dir_ / "huge.bin", 1u << 30);
    }
    std::ofstream(dir_ / "one-more.bin", std::ios::binary) << valid << '\x01';
    held_terminal terminal;

    struct dump_case {
        const char *name;
        std::string path;
        json file_size;
        bool ignored;
        const char *published;
    };
    const std::vector<dump_case> cases = {
        {"CharacterDevice", "/dev/zero", nullptr, true, "fail"},
        {"Terminal", terminal.path(), nullptr, true, "ok"},
        {"Gigabyte", "huge.bin", 1u << 30, true, "ok"},
        {"OneByteMore", "one-more.bin", 4955, true, "ok"},
        {"ExactImage", sample("valid"), 4954, false, "ok"},
    };
    for (const dump_case &c : cases) {
        SCOPED_TRACE(c.name);
        // More than the image, typed in while the run reads.
        std::thread typing;
        if (c.path == terminal.path()) {
            typing = std::thread([&] { terminal.feed(valid + std::string(100, '\x7f')); });
        }
        const json run =
            inspect_json({c.path}, c.published == std::string("ok") ? 0 : 1)["dumps"][0];
        EXPECT_EQ(run["file_size"], c.file_size);
        EXPECT_EQ(run["dump_size"], c.file_size.is_null() ? json(4954) : c.file_size);
        EXPECT_EQ(run["bytes_past_image_ignored"], c.ignored);
        EXPECT_EQ(run["bytes_read"], 4954);
        EXPECT_EQ(run["published"], c.published);
        if (typing.joinable()) {
            typing.join();
        }
    }

    // A command's own dump may be a FIFO, read as its writer gives it.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const pid_t feeder = feed_fifo(dir_ / "fifo", valid + std::string(100000, '\x7f'));
    const tool_run described = tool({"describe", "fifo"});
    EXPECT_EQ(described.status, 1);
    EXPECT_EQ(described.err, "zorbel-otp: fifo: bytes past 4954 left out of the description (how "
                             "many is not known)\n");
    EXPECT_EQ(described.out, tool({"describe", sample("valid")}).out);
    ASSERT_EQ(waitpid(feeder, nullptr, 0), feeder);

    // The same files found by a folder's walk, which reads a regular file at once.
    const fs::path walked = dir_ / "walked";
    fs::create_directories(walked);
    fs::copy_file(dir_ / "huge.bin", walked / "a-huge.bin");
    fs::copy_file(dir_ / "one-more.bin", walked / "b-one-more.bin");
    fs::copy_file(sample("valid"), walked / "c-exact.bin");
    std::ofstream(walked / "d-short.bin", std::ios::binary) << valid.substr(0, 100);
    std::ofstream(walked / "e-empty.bin", std::ios::binary) << "";
    struct walked_case {
        json file_size;
        bool ignored;
        int bytes_read;
    };
    const walked_case in_order[] = {{1u << 30, true, 4954},
                                    {4955, true, 4954},
                                    {4954, false, 4954},
                                    {100, false, 100},
                                    {0, false, 0}};
    const json walk = inspect_json({walked.string()}, 1)["dumps"];
    ASSERT_EQ(walk.size(), std::size(in_order));
    for (size_t i = 0; i < std::size(in_order); ++i) {
        SCOPED_TRACE(walk[i]["dump"].dump());
        EXPECT_EQ(walk[i]["file_size"], in_order[i].file_size);
        EXPECT_EQ(walk[i]["bytes_past_image_ignored"], in_order[i].ignored);
        EXPECT_EQ(walk[i]["bytes_read"], in_order[i].bytes_read);
    }

    struct report_case {
        const char *dump;
        int status;
        std::string head;
    };
    const report_case reports[] = {
        {"/dev/zero", 1,
         "Dump /dev/zero: 4954 bytes, 4954 read\n"
         "  bytes past 4954 ignored (size unknown)\n"
         "  read slave 0xa0 from 0: 4954 of 4954 bytes\n"},
        {"huge.bin", 0,
         "Dump huge.bin: 1073741824 bytes, 4954 read\n"
         "  bytes past 4954 ignored\n"
         "  read slave 0xa0 from 0: 4954 of 4954 bytes\n"},
    };
    for (const report_case &c : reports) {
        SCOPED_TRACE(c.dump);
        const tool_run r = tool({"inspect", c.dump});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, c.head.size()), c.head);
    }
}

std::string nested_arrays(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Descriptions that are no descriptions: too deep, too large, with numbers out of
// their key's range, with a blob of the wrong length. Each is refused in one line
// naming the file, and no dump is written.
TEST_F(Hostile, DescriptionsRefusedNamingTheFile)
{
    std::ofstream(dir_ / "deep.json") << nested_arrays(1000000);
    std::ofstream(dir_ / "deep-object.json")
        << R"({"base": "x.json", "pdaf": )" << nested_arrays(1000000) << "}";
    std::ofstream(dir_ / "on-deep.json") << R"({"base": "deep.json"})";
    std::ofstream(dir_ / "deep-on-valid.json")
        << R"({"base": "valid.json", "auto_focus": )" << nested_arrays(1000000) << "}";
    fs::copy_file(fs::path(ZORBEL_SAMPLE_SOURCE_DIR) / "valid.json", dir_ / "valid.json");
    {
        std::ofstream big(dir_ / "big.json");
        big << "{\"size\": 4954" << std::string(4 * 1024 * 1024, ' ') << "}";
    }
    std::ofstream(dir_ / "loop-a.json") << R"({"base": "loop-b.json"})";
    std::ofstream(dir_ / "loop-b.json") << R"({"base": "loop-a.json", "size": 10})";
    std::ofstream(dir_ / "long-blob.bin", std::ios::binary) << std::string(3000, '\x10');
    std::ofstream(dir_ / "short-blob.bin", std::ios::binary) << std::string(2047, '\x10');

    struct description_case {
        const char *name;
        std::string file;
        std::string description; // written to file when not empty
        std::string message;
    };
    const std::string deep = "zorbel-otp: deep.json: nested more than 32 levels deep\n";
    const std::vector<description_case> cases = {
        {"DeepArrays", "deep.json", "", deep},
        {"DeepMemberWithABase", "deep-object.json", "",
         "zorbel-otp: deep-object.json: nested more than 32 levels deep\n"},
        {"BaseTooDeep", "on-deep.json", "", deep},
        {"DeepOnAValidBase", "deep-on-valid.json", "",
         "zorbel-otp: deep-on-valid.json: nested more than 32 levels deep\n"},
        {"BaseLoop", "loop-a.json", "",
         "zorbel-otp: loop-a.json: base: more than 8 levels deep (a loop?)\n"},
        {"TooLarge", "big.json", "",
         "zorbel-otp: big.json: larger than 4194304 bytes, too large for a description\n"},
        {"CodeAboveEveryInteger", "d.json",
         R"({"auto_focus": {"infinity": 18446744073709551615, "macro": 3}})",
         "zorbel-otp: d.json: auto_focus.infinity: expected -32768..32767, got "
         "18446744073709551615\n"},
        {"CodeAboveTheWord", "d.json", R"({"auto_focus": {"infinity": 1, "macro": 32768}})",
         "zorbel-otp: d.json: auto_focus.macro: expected -32768..32767, got 32768\n"},
        {"CodeBelowTheWord", "d.json", R"({"auto_focus": {"infinity": -32769, "macro": 1}})",
         "zorbel-otp: d.json: auto_focus.infinity: expected -32768..32767, got -32769\n"},
        {"ByteAbove", "d.json", R"({"module_info": {"module_id": 256}})",
         "zorbel-otp: d.json: module_info.module_id: expected 0..255, got 256\n"},
        {"ByteNegative", "d.json", R"({"module_info": {"day": -1}})",
         "zorbel-otp: d.json: module_info.day: expected 0..255, got -1\n"},
        {"SizeAboveSignedRange", "d.json", R"({"size": 9223372036854775808})",
         "zorbel-otp: d.json: size: expected 0..4954, got 9223372036854775808\n"},
        {"SizeMostNegative", "d.json", R"({"size": -9223372036854775808})",
         "zorbel-otp: d.json: size: expected 0..4954, got -9223372036854775808\n"},
        {"BlobTooLong", "d.json", R"({"dual_camera": {"file": "long-blob.bin"}})",
         "zorbel-otp: d.json: dual_camera.file: long-blob.bin: holds 3000 bytes, the blob is "
         "2048\n"},
        {"BlobTooShort", "d.json", R"({"dual_camera": {"file": "short-blob.bin"}})",
         "zorbel-otp: d.json: dual_camera.file: short-blob.bin: holds 2047 bytes, the blob is "
         "2048\n"},
        {"BlobWithoutEnd", "d.json", R"({"dual_camera": {"file": "/dev/zero"}})",
         "zorbel-otp: d.json: dual_camera.file: /dev/zero: holds more than 2048 bytes, the blob "
         "is 2048\n"},
        {"BlobMissing", "d.json", R"({"dual_camera": {"file": "none.bin"}})",
         "zorbel-otp: d.json: dual_camera.file: none.bin: no such file\n"},
    };
    for (const description_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.description.empty()) {
            std::ofstream(dir_ / c.file) << c.description;
        }
        const tool_run r = tool({"build", c.file, "-o", "out.bin"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
    }
}

// A dump name that is not UTF-8 stays recognisable in the JSON document, its bytes
// escaped, and the run goes as for any other name.
TEST_F(Hostile, NameNotUtf8InTheJsonDocument)
{
    const std::string name = "module-\xff\xfe-\xc3\xa9-\xe2\x82.bin";
    fs::copy_file(sample("valid"), dir_ / name);
    const json doc = inspect_json({name, "--device-root", "root-\x80"}, 0);
    EXPECT_EQ(doc["dumps"][0]["dump"], "module-\\xff\\xfe-\xc3\xa9-\\xe2\\x82.bin");
    EXPECT_EQ(doc["device_root"], "root-\\x80");
    EXPECT_EQ(doc["dumps"][0]["export"]["path"], "root-\\x80/data/misc/camera/arcsoft_otp.bin");
    EXPECT_EQ(doc["dumps"][0]["published"], "ok");
    EXPECT_EQ(slurp(dir_ / "root-\x80/data/property" / STATUS), "ok");

    // diff and verify-log name it the same way, rather than failing on it.
    const json diff = json::parse(tool({"diff", "--json", name, sample("valid")}).out);
    EXPECT_EQ(diff["a"]["dump"], "module-\\xff\\xfe-\xc3\xa9-\\xe2\\x82.bin");
    std::ofstream(dir_ / "capture.txt") << tool({"inspect", "--log", name}).out;
    const tool_run verified = tool({"verify-log", "--json", name, "capture.txt"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(json::parse(verified.out)["dump"], "module-\\xff\\xfe-\xc3\xa9-\\xe2\\x82.bin");

    // A page that cannot be written is found before the run, as every other input.
    fs::create_directory(dir_ / "page.html");
    const tool_run r = tool({"inspect", "--device-root", "other", "--html", "page.html", name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: page.html: is a folder, not a page\n");
    EXPECT_FALSE(fs::exists(dir_ / "other/data/property" / STATUS));
}

// A run waits for the one that holds the device root, and says so once.
TEST_F(Hostile, SecondRunWaitsForTheDeviceRoot)
{
    const fs::path lock = dir_ / "zorbel-device" / ".zorbel-otp.lock";
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const bool locked = held >= 0 && flock(held, LOCK_EX) == 0;
    const fs::path err = dir_ / "waiting.err";
    const std::string line =
        "zorbel-otp: zorbel-device: another run holds this device root; waiting for it\n";
    bool waiting = false;
    pid_t pid = -1;
    if (locked) {
        pid = start_in(dir_, TOOL, {"inspect", "--device-root", DEVICE_ROOT, sample("valid")},
                       "/dev/null", err);
        // The run says it waits before it touches anything of the device.
        for (;;) {
            waiting = slurp(err) == line;
            if (waiting || waitpid(pid, nullptr, WNOHANG) != 0) {
                break;
            }
            const timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        EXPECT_FALSE(fs::exists(property_file(STATUS)));
    }
    if (held >= 0) {
        EXPECT_EQ(::close(held), 0);
    }
    ASSERT_TRUE(locked);
    ASSERT_TRUE(waiting) << slurp(err);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(slurp(err), line);
    EXPECT_EQ(slurp(property_file(STATUS)), "ok");
}

// Two runs at once on one root, one publishing "ok" and one "fail" again and again:
// a reader sees only whole values, and each run's report shows its own.
TEST_F(Hostile, TwoRunsOnOneRootNeitherTearNorMix)
{
    constexpr int DUMPS_PER_RUN = 150;
    std::vector<std::string> ok_args = {"inspect", "--device-root", DEVICE_ROOT};
    std::vector<std::string> fail_args = {"inspect", "--device-root", DEVICE_ROOT};
    for (int i = 0; i < DUMPS_PER_RUN; ++i) {
        ok_args.push_back(sample("valid"));
        fail_args.push_back(sample("erased"));
    }
    const pid_t ok_run = start_in(dir_, TOOL, ok_args, "ok.out", "/dev/null");
    const pid_t fail_run = start_in(dir_, TOOL, fail_args, "fail.out", "/dev/null");

    std::vector<std::string> torn;
    int reads = 0;
    int running = 2;
    while (running > 0) {
        for (const std::string &name : {STATUS, STATUS_VALUE}) {
            const int fd = ::open(property_file(name).c_str(), O_RDONLY);
            if (fd < 0) {
                continue; // not written yet
            }
            char text[16];
            const ssize_t n = ::read(fd, text, sizeof text);
            ::close(fd);
            const std::string value(text, static_cast<size_t>(std::max<ssize_t>(n, 0)));
            ++reads;
            if (name == STATUS ? value != "ok" && value != "fail" : value != "63") {
                torn.push_back(value);
            }
        }
        running = 0;
        for (pid_t pid : {ok_run, fail_run}) {
            running += waitpid(pid, nullptr, WNOHANG) == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, std::vector<std::string>{});

    for (const auto &[file, own] : {std::pair{"ok.out", "ok"}, std::pair{"fail.out", "fail"}}) {
        SCOPED_TRACE(file);
        const std::string out = slurp(dir_ / file);
        const std::string own_line =
            std::string("\nProperty ") + STATUS + " = " + own + ", set by this run\n";
        size_t lines = 0;
        for (size_t at = out.find("\nProperty " + STATUS + " = "); at != std::string::npos;
             at = out.find("\nProperty " + STATUS + " = ", at + 1)) {
            EXPECT_EQ(out.compare(at, own_line.size(), own_line), 0) << out.substr(at, 60);
            ++lines;
        }
        EXPECT_EQ(lines, static_cast<size_t>(DUMPS_PER_RUN));
    }
}

} // namespace
