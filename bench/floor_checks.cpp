// The byte-for-byte and line-for-line checks of the floors.
#include "floor_checks.h"

#include <cstring>
#include <memory>
#include <vector>

#include "floor_honest.h"
#include "log_calls_floor.h"
#include "log_stub.h"
#include "property_stub.h"
#include "sentinel_record.h"

namespace bench {
namespace {

// Both runs of a check get their own record from here, so neither sees the other's writes. The
// record borrows image, which must outlive it.
std::unique_ptr<calibration_record> lent(std::span<const uint8_t> image)
{
    auto rec = hostemu::sentinel_record();
    hostemu::lend_image(*rec, image);
    return rec;
}

std::vector<std::string> captured_texts()
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < log_stub_count(); ++i) {
        texts.emplace_back(log_stub_entry(i)->text);
    }
    return texts;
}

// Joining name and value lets one vector comparison cover both, along with the order of
// publishing.
std::vector<std::string> captured_properties()
{
    std::vector<std::string> out;
    for (size_t i = 0; i < property_stub_count(); ++i) {
        const property_stub_record *p = property_stub_entry(i);
        out.push_back(std::string(p->name) + "=" + p->value);
    }
    return out;
}

// Compares padding and untouched fields too, which works because both records start from the same
// sentinel bytes and borrow the same image. Floats must match bit for bit: for an infinity code of
// 0 the floor stores a margin of -0.0f, and a library result of +0.0f would count as different.
bool same_bytes(const calibration_record &a, const calibration_record &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

bool check_floor(calibration_record_op format, calibration_record_op items,
                 std::span<const uint8_t> image, std::string &error)
{
    log_stub_set_mode(LOG_STUB_DISCARD);
    auto by_library = lent(image);
    auto by_floor = lent(image);
    format(by_library.get());
    // format_floor also fills calibration_items, so the library's record needs this second call
    // before the two can match.
    items(by_library.get());
    const uint32_t failed = format_floor(by_floor.get());
    property_stub_clear();
    // Any error bit fails the check even when the records agree, so image must have every block
    // valid.
    if (failed != 0 || !same_bytes(*by_library, *by_floor)) {
        error = "the floor's record differs from the library's";
        return false;
    }
    return true;
}

bool check_log_calls_floor(calibration_record_op format, std::span<const uint8_t> image,
                           std::string &error)
{
    auto by_library = lent(image);
    auto by_floor = lent(image);
    log_stub_set_mode(LOG_STUB_CAPTURE);
    property_stub_clear();
    format(by_library.get());
    const std::vector<std::string> library_lines = captured_texts();
    const std::vector<std::string> library_properties = captured_properties();
    // Read before the floor's run, while the count still belongs to the library's lines.
    const bool library_dropped = log_stub_dropped() != 0;

    // An incomplete capture never reaches prepare_log_calls_floor; when that call itself fails,
    // its own message stays in error.
    bool ok = !library_dropped && prepare_log_calls_floor(library_lines, error);
    if (ok) {
        log_stub_set_mode(LOG_STUB_CAPTURE);
        property_stub_clear();
        const uint32_t failed = format_floor_with_logs(by_floor.get());
        if (failed != 0 || !same_bytes(*by_library, *by_floor)) {
            error = "the floor with log calls leaves another record than the library";
            ok = false;
        } else if (captured_texts() != library_lines) {
            error = "the floor with log calls logs other lines than the library";
            ok = false;
        } else if (captured_properties() != library_properties) {
            error = "the floor with log calls publishes other properties than the library";
            ok = false;
        }
    } else if (library_dropped) {
        error = "the log stand-in dropped lines of the library's run";
    }
    log_stub_set_mode(LOG_STUB_DISCARD);
    property_stub_clear();
    return ok;
}

} // namespace bench
