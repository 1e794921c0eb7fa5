// What one run made of one module, computed straight from the run (lent image, record,
// verdicts, published properties) without building its description: the values a lot
// row shows and the limits are checked on.
#ifndef ZORBEL_OTP_LOT_VALUES_H
#define ZORBEL_OTP_LOT_VALUES_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "reference_layout.h"
#include "s5k3l8_vorn_eeprom.h"

namespace lot {

constexpr size_t BLOCK_COUNT = 6; // in the order of hostemu::blocks()
using verdict_set = std::array<hostemu::block_verdict, BLOCK_COUNT>;

// Judges the blocks from which formats the library logged: a block's empty or corrupt
// line decides, the texts are never put together. Remembers what each format pointer
// stood for, as the library logs the same few formats on every run.
class format_judge {
  public:
    verdict_set judge(std::span<const uint8_t> image, const std::vector<const char *> &formats);

  private:
    // -1: no block decision; else block index * 2 + (0 empty, 1 corrupt)
    int classify(const char *format);
    std::unordered_map<const char *, int> known_;
};

// The verdicts of a described run ("blocks"[i]["verdict"]).
verdict_set verdicts_of(const nlohmann::json &described);

struct channel_values {
    float min = 0;
    float max = 0;
    float centre = 0;
    double corner_to_centre = 0;   // mean of the four corner cells over the centre cell
    double left_right_percent = 0; // first and last column means: difference over their mean
    double top_bottom_percent = 0; // first and last row means, likewise
};

struct module_values {
    verdict_set verdicts{};
    std::optional<std::string> published; // what this run set; nullopt: nothing
    std::optional<uint32_t> error_mask;   // 0 with "ok", the value property with "fail"

    bool module_decoded = false; // module info valid: ids and date from the image
    uint8_t module_id = 0, lens_id = 0, vcm_id = 0, ois_vendor_id = 0;
    uint8_t year = 0, month = 0, day = 0; // year: the stored byte, 2000 + year

    bool wb_decoded = false; // the record's ratios; the golden ones as the library logs them
    float r_gr = 0, b_gb = 0, gr_gb = 0;
    float golden_r_gr = 0, golden_b_gr = 0, golden_gb_gr = 0;

    bool af_decoded = false;
    int af_macro = 0, af_infinity = 0;
    int af_stroke() const { return af_macro - af_infinity; }

    bool lsc_decoded = false;
    std::array<channel_values, hostemu::LSC_CHANNEL_COUNT> lsc{}; // R, Gr, Gb, B

    bool pdaf_decoded = false;
    unsigned pdaf_version = 0, pdaf_map_width = 0, pdaf_map_height = 0;
    unsigned pdaf_gain_min = 0, pdaf_gain_max = 0; // over both gain maps
};

bool block_valid(const module_values &v, const hostemu::block_layout &block);

module_values module_values_of(std::span<const uint8_t> image, const calibration_record &rec,
                               const verdict_set &verdicts,
                               const std::vector<std::pair<std::string, std::string>> &properties);

// The date as the library logs it ("20%d/%d/%d" of the plain bytes: year 5 gives 205)
// and as people read it (2005-05-17).
std::string logged_date(unsigned year, unsigned month, unsigned day);
std::string readable_date(unsigned year, unsigned month, unsigned day);

} // namespace lot

#endif
