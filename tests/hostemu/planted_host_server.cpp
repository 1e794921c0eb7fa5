// zorbel_host_server_planted FD: the emulated host server with one planted difference
// in every outcome, the one ZORBEL_PLANTED_DIFFERENCE names: "record" (the lowest bit
// of record byte 408, the first of awb_gr_over_gb), "log" (the third line's text),
// "property" (the first value set), "export" (the export file's first byte), "read"
// (the first byte lent to the library), "inode" (the inode of the file the export's open
// gave, so that the file there is not the one it says it opened); nothing for any other
// value. The workstation tool's comparison of two builds must report it.
#include <cstdlib>
#include <string_view>

#include "host_server.h"

namespace {

constexpr size_t PLANTED_RECORD_OFFSET = 408;
constexpr size_t PLANTED_LOG_LINE = 2;

void plant(hostemu::wire::run_outcome &out)
{
    const char *env = std::getenv("ZORBEL_PLANTED_DIFFERENCE");
    const std::string_view what = env != nullptr ? env : "";
    if (what == "record") {
        out.record[PLANTED_RECORD_OFFSET] ^= 0x01;
    } else if (what == "log" && out.log.size() > PLANTED_LOG_LINE) {
        out.log[PLANTED_LOG_LINE].text.insert(0, "planted ");
    } else if (what == "property" && !out.properties_set.empty()) {
        out.properties_set[0].value = "planted";
    } else if (what == "export" && out.exported && !out.exported->bytes.empty()) {
        out.exported->bytes[0] ^= 0xFF;
    } else if (what == "read" && !out.image.empty()) {
        out.image[0] ^= 0xFF;
    } else if (what == "inode") {
        out.seen.inode ^= 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    return hostemu::server_main(argc, argv, plant);
}
