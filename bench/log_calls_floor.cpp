// The floor with the library's log calls, property and export file calls.
#include "log_calls_floor.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include "fixed_names.h"
#include "floor_honest.h"
#include "log_stub.h"
#include "property_stub.h"
#include "reference_layout.h"

namespace bench {
namespace {

using namespace hostemu;

// Where each call of a valid image's run stands among the 146; a checksum's four
// lines print the same line numbers wherever it runs, and so does a loop's line.
enum site : size_t {
    // Values count log calls from 0 in the order they are made, so an enumerator's position
    // matters: moving one shifts those after it that have no explicit value.
    DRIVER_ENTER,
    DRIVER_TOTAL,
    MI_ENTER,
    // The four checksum sites are taken from the first checksum run, the one for module info
    // (positions 3 to 6). Later blocks have no enumerators for theirs and step over them.
    SUM_ENTER,
    SUM_LINE,
    SUM_GOOD,
    SUM_EXIT,
    MI_IDS,
    MI_DATE,
    MI_EXIT,
    WB_ENTER,
    // Enter is at 10 and the checksum's four lines take 11 to 14, so the first ratio stands at 15.
    // The same + 5 recurs for the lens-shading, auto-focus and dual-camera blocks.
    WB_R_GR = WB_ENTER + 5,
    WB_B_GB,
    WB_GB_GR,
    WB_GOLDEN_R_GR,
    WB_GOLDEN_B_GR,
    WB_GOLDEN_GB_GR,
    WB_EXIT,
    LSC_ENTER,
    LSC_R_HEADING = LSC_ENTER + 5,
    MATRIX_ROW,
    // A heading is followed by one line per mesh row. With 13 rows the R heading at 27 puts this
    // one at 27 + 1 + 13 = 41, and the next two at 55 and 69.
    LSC_GR_HEADING = LSC_R_HEADING + 1 + MESH_ROWS,
    LSC_GB_HEADING = LSC_GR_HEADING + 1 + MESH_ROWS,
    LSC_B_HEADING = LSC_GB_HEADING + 1 + MESH_ROWS,
    LSC_EXIT = LSC_B_HEADING + 1 + MESH_ROWS,
    AF_ENTER,
    AF_CODES = AF_ENTER + 5,
    AF_EXIT,
    PDAF_ENTER,
    PDAF_FLAG,
    // This block runs two checksums, so the flag line at 92 is followed by eight checksum lines
    // and the dump starts at 92 + 9 = 101.
    PDAF_DUMP = PDAF_FLAG + 9,
    PDAF_VERSION,
    PDAF_LEFT_HEADING,
    PDAF_LEFT_ROW,
    PDAF_RIGHT_HEADING = PDAF_LEFT_ROW + MESH_ROWS,
    PDAF_RIGHT_ROW,
    PDCCC_HEADING = PDAF_RIGHT_ROW + MESH_ROWS,
    PDCCC_Q,
    PDCCC_ROW,
    // The coefficients print as six rows of eight, at 133 to 138, which puts the exit line at 139.
    // The 6 has to agree with the row loop in pdaf_dump_lines.
    PDAF_EXIT = PDCCC_ROW + 6,
    DC_ENTER,
    DC_FILE = DC_ENTER + 5,
    SITE_COUNT
};
// Stops the build when a site is added or dropped without the expected call count changing too;
// the last site is 145, so the count is 146.
static_assert(SITE_COUNT == FLOOR_LOG_CALL_COUNT);

// Has to equal the number of coefficients spelled out in the row's format string and arguments.
constexpr size_t PDCCC_ROW_SIZE = 8;
constexpr int LOG_PRIO = LOG_PRIORITY;
// Indexed by site and filled by prepare_log_calls_floor from the library's own lines, so the floor
// prints the same line numbers. The entries are zero until then.
int g_line[SITE_COUNT];

using open_fn = int (*)(const char *, int, ...);
using write_fn = ssize_t (*)(int, const void *, size_t);
using ftruncate_fn = int (*)(int, off_t);
using fchmod_fn = int (*)(int, mode_t);
using close_fn = int (*)(int);
// These five stay null until prepare_log_calls_floor succeeds. export_file and open_export_alone
// call through them without a test, so that call has to come first.
open_fn g_open = nullptr;
write_fn g_write = nullptr;
ftruncate_fn g_ftruncate = nullptr;
fchmod_fn g_fchmod = nullptr;
close_fn g_close = nullptr;

// Looks the name up in the process's default search order, so fn gets the first definition found
// there. On failure fn is left as it was and error names the symbol.
template <typename F> bool resolve(const char *name, F &fn, std::string &error)
{
    void *sym = dlsym(RTLD_DEFAULT, name);
    if (sym == nullptr) {
        error = std::string("no ") + name + " in the process";
        return false;
    }
    std::memcpy(&fn, &sym, sizeof fn);
    return true;
}

// The line number follows the first ':' of a line ("... NAME: 20: ..." or "NAME:20,...").
bool line_number_of(const std::string &text, int &line)
{
    // In "<SENSOR><ERROR> NAME: 20: Enter" the first colon follows NAME; strtol skips the space,
    // reads 20 and stops at the second colon. "NAME:20,Enter" gives 20 as well.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    char *end = nullptr;
    const long n = std::strtol(text.c_str() + colon + 1, &end, 10);
    line = static_cast<int>(n);
    // When no digits follow the colon, end stays at the start and the text is refused; zero and
    // negative numbers are refused too. line has been written by then, so use it only after a true
    // result.
    return end != text.c_str() + colon + 1 && n > 0;
}

// Prints the four lines of a checksum that has already been checked. It does not add or compare
// anything: sum comes from the caller, first and last are both included, and "good" is printed
// unconditionally, so call it only for a valid block.
uint32_t checksum_lines(const uint8_t *img, size_t first, size_t last, size_t position,
                        uint32_t sum)
{
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Enter\n", CHECKSUM_NAME,
                              g_line[SUM_ENTER]);
    const int stored = img[position];
    (void)__android_log_print(
        LOG_PRIO, LOG_TAG,
        "<SENSOR><ERROR> %s: %d: s5k3l8_Checksum, 0x%x~0x%x sum:%d, pos:%d, buf: %d\n",
        CHECKSUM_NAME, g_line[SUM_LINE], static_cast<unsigned>(first), static_cast<unsigned>(last),
        static_cast<int>(sum), static_cast<int>(position), stored);
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: s5k3l8_eeprom_Checksum good\n",
                              CHECKSUM_NAME, g_line[SUM_GOOD]);
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Exit\n", CHECKSUM_NAME,
                              g_line[SUM_EXIT]);
    return sum;
}

// Prints straight from the image, since these values are not read from the record. The year byte
// goes after a literal 20, so a stored 24 prints as 2024.
void module_info_lines(const uint8_t *img)
{
    (void)__android_log_print(
        LOG_PRIO, LOG_TAG,
        "<SENSOR><ERROR> %s: %d: Module ID : 0x%x. Lens ID: 0x%x. VCM ID: 0x%x. OIS Verdor ID: 0x%x\n",
        MODULE_INFO_NAME, g_line[MI_IDS], unsigned{img[MODULE_ID_OFFSET]},
        unsigned{img[LENS_ID_OFFSET]}, unsigned{img[VCM_ID_OFFSET]},
        unsigned{img[OIS_VENDOR_ID_OFFSET]});
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Y/M/D : 20%d/%d/%d\n",
                              MODULE_INFO_NAME, g_line[MI_DATE], int{img[YEAR_OFFSET]},
                              int{img[MONTH_OFFSET]}, int{img[DAY_OFFSET]});
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Exit\n", MODULE_INFO_NAME,
                              g_line[MI_EXIT]);
}

// Joins two big-endian bytes, so 0x02 0x00 is 512, and divides by the scale in float. Widening
// comes last, because %f takes a double and the value should keep its float rounding.
double ratio_at(const uint8_t *img, size_t off)
{
    const auto stored = static_cast<uint16_t>((img[off] << 8) | img[off + 1]);
    return static_cast<double>(static_cast<float>(stored) / WB_RATIO_SCALE);
}

// Takes all six ratios from the image, so it does not depend on store_white_balance having run.
// The gb/gr ratio is shown as stored, not inverted.
void white_balance_lines(const uint8_t *img)
{
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: AWB : r/gr = %f\n",
                              WB_STEP_NAME, g_line[WB_R_GR], ratio_at(img, WB_R_GR_OFFSET));
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: AWB : b/gb = %f\n",
                              WB_STEP_NAME, g_line[WB_B_GB], ratio_at(img, WB_B_GB_OFFSET));
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: AWB : gb/gr = %f\n",
                              WB_STEP_NAME, g_line[WB_GB_GR], ratio_at(img, WB_GB_GR_OFFSET));
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: AWB : golden r/gr = %f\n",
                              WB_STEP_NAME, g_line[WB_GOLDEN_R_GR],
                              ratio_at(img, WB_GOLDEN_R_GR_OFFSET));
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: AWB : golden b/gr = %f\n",
                              WB_STEP_NAME, g_line[WB_GOLDEN_B_GR],
                              ratio_at(img, WB_GOLDEN_B_GR_OFFSET));
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: AWB : golden gb/gr = %f\n", WB_STEP_NAME,
                              g_line[WB_GOLDEN_GB_GR], ratio_at(img, WB_GOLDEN_GB_GR_OFFSET));
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Exit\n", WB_STEP_NAME,
                              g_line[WB_EXIT]);
}

// Prints one mesh as 13 lines of 17 gains, all carrying the single line number held for
// MATRIX_ROW, because the library prints them from one loop.
void matrix_lines(const float *mesh)
{
    for (size_t row = 0; row < MESH_ROWS; ++row) {
        // Cells are stored row by row, so row 2 starts at cell 34. The format and argument list
        // spell out 17 cells, and a change of MESH_COLS would have to change both.
        const float *m = mesh + row * MESH_COLS;
        (void)__android_log_print(
            LOG_PRIO, LOG_TAG,
            "<SENSOR><ERROR> %s: %d: s5k3l8_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,\n",
            MATRIX_NAME, g_line[MATRIX_ROW], static_cast<double>(m[0]), static_cast<double>(m[1]),
            static_cast<double>(m[2]), static_cast<double>(m[3]), static_cast<double>(m[4]),
            static_cast<double>(m[5]), static_cast<double>(m[6]), static_cast<double>(m[7]),
            static_cast<double>(m[8]), static_cast<double>(m[9]), static_cast<double>(m[10]),
            static_cast<double>(m[11]), static_cast<double>(m[12]), static_cast<double>(m[13]),
            static_cast<double>(m[14]), static_cast<double>(m[15]), static_cast<double>(m[16]));
    }
}

// Reads the decoded table rather than the image, so store_lens_shading has to run first. Four
// headings with 13 rows each and the exit line make 57 calls, positions 27 to 83.
void lens_shading_lines(const lsc_table &shown)
{
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH R MATRIX\n",
                              LSC_STEP_NAME, g_line[LSC_R_HEADING]);
    matrix_lines(shown.r_gain);
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH GR MATRIX\n",
                              LSC_STEP_NAME, g_line[LSC_GR_HEADING]);
    matrix_lines(shown.gr_gain);
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH GB MATRIX\n",
                              LSC_STEP_NAME, g_line[LSC_GB_HEADING]);
    matrix_lines(shown.gb_gain);
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH B MATRIX\n",
                              LSC_STEP_NAME, g_line[LSC_B_HEADING]);
    matrix_lines(shown.b_gain);
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Exit\n", LSC_STEP_NAME,
                              g_line[LSC_EXIT]);
}

// The line number is a parameter because the left and right maps are printed by different loops,
// with their own sites.
void gain_map_lines(const uint16_t *map, int line)
{
    for (size_t row = 0; row < MESH_ROWS; ++row) {
        // The last row starts at entry 204 and ends at 220, so the entries of the record's map
        // beyond the 221 decoded ones are not printed.
        const uint16_t *m = map + row * MESH_COLS;
        (void)__android_log_print(
            LOG_PRIO, LOG_TAG,
            "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n",
            PDAF_STEP_NAME, line, int{m[0]}, int{m[1]}, int{m[2]}, int{m[3]}, int{m[4]}, int{m[5]},
            int{m[6]}, int{m[7]}, int{m[8]}, int{m[9]}, int{m[10]}, int{m[11]}, int{m[12]},
            int{m[13]}, int{m[14]}, int{m[15]}, int{m[16]});
    }
}

// Prints 39 lines, positions 101 to 139, from the record alone, so store_pdaf has to run first.
// The offsets and ratios are shown as they stand in the record.
void pdaf_dump_lines(const calibration_record *rec)
{
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,-------------PDAF GAIN DUMP------------\n",
                              PDAF_STEP_NAME, g_line[PDAF_DUMP]);
    (void)__android_log_print(
        LOG_PRIO, LOG_TAG,
        "%s:%d,s5k3l8_VersionNum: %d, OffsetX %d, OffsetY %d, RatioX %d, RatioY %d,MapWidth %d, MapHeight %d\n",
        PDAF_STEP_NAME, g_line[PDAF_VERSION], int{rec->VersionNum}, int{rec->OffsetX},
        int{rec->OffsetY}, int{rec->RatioX}, int{rec->RatioY}, int{rec->MapWidth},
        int{rec->MapHeight});
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,-----------Left_GainMap----------------\n",
                              PDAF_STEP_NAME, g_line[PDAF_LEFT_HEADING]);
    gain_map_lines(rec->Left_GainMap, g_line[PDAF_LEFT_ROW]);
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,-----------Right_GainMap----------------\n",
                              PDAF_STEP_NAME, g_line[PDAF_RIGHT_HEADING]);
    gain_map_lines(rec->Right_GainMap, g_line[PDAF_RIGHT_ROW]);
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,-----------PDCCC----------------\n",
                              PDAF_STEP_NAME, g_line[PDCCC_HEADING]);
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: Q Format=%d, Width=%d,height=%d\n",
                              PDAF_STEP_NAME, g_line[PDCCC_Q], int{rec->pdccc_q_format},
                              int{rec->pdccc_width}, int{rec->pdccc_height});
    // With 48 coefficients this is 48 / 8 = 6 rows. The division drops a remainder, so a count
    // that is not a multiple of eight would leave its last coefficients unprinted.
    for (size_t row = 0; row < hostemu::PDCCC_COEFF_COUNT / PDCCC_ROW_SIZE; ++row) {
        const int16_t *c = rec->pdccc_coeff + row * PDCCC_ROW_SIZE;
        (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,%d, %d, %d, %d, %d, %d, %d, %d,\n",
                                  PDAF_STEP_NAME, g_line[PDCCC_ROW], int{c[0]}, int{c[1]},
                                  int{c[2]}, int{c[3]}, int{c[4]}, int{c[5]}, int{c[6]}, int{c[7]});
    }
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,Exit\n", PDAF_STEP_NAME, g_line[PDAF_EXIT]);
}

// The export as the library makes it: open, one whole write, cut, mode, close.
void export_file(const uint8_t *img)
{
    // Without O_TRUNC an existing file keeps its old bytes until they are overwritten. The mode
    // counts only when the file is created, and the umask narrows it, hence the later fchmod.
    const int fd = g_open(EXPORT_PATH, O_RDWR | O_CREAT, static_cast<mode_t>(EXPORT_FILE_MODE));
    if (fd < 0) {
        (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: fail to open file\n",
                                  DUALCAM_STEP_NAME, g_line[DC_FILE]);
        // A failed open ends the export only. The caller gets no result from here, so neither the
        // error bits nor the status property reflect it.
        return;
    }
    // One call with no retry: a short count or -1 is not acted on beyond skipping the cut, and
    // shows up in the log line below.
    const ssize_t written = g_write(fd, img + DUALCAM_BLOB_OFFSET, DUALCAM_BLOB_SIZE);
    // Cuts off the tail of a longer, older file, but only after the whole blob has been written;
    // otherwise the length is left as it is.
    if (written == static_cast<ssize_t>(DUALCAM_BLOB_SIZE)) {
        (void)g_ftruncate(fd, static_cast<off_t>(DUALCAM_BLOB_SIZE));
    }
    (void)g_fchmod(fd, static_cast<mode_t>(EXPORT_FILE_MODE));
    (void)__android_log_print(LOG_PRIO, LOG_TAG,
                              "<SENSOR><ERROR> %s: %d: written number of bytes %zd\n\n",
                              DUALCAM_STEP_NAME, g_line[DC_FILE], written);
    (void)g_close(fd);
}

} // namespace

// Has to return true before format_floor_with_logs or open_export_alone is used. library_texts
// holds the library's lines for one run over the valid image, in the order logged. After a false
// return the line numbers and function pointers may be partly set.
bool prepare_log_calls_floor(const std::vector<std::string> &library_texts, std::string &error)
{
    // An exact count is needed because a text's index is its site: one line more or fewer would
    // shift the numbers of those after it. It also keeps the loop below within both arrays.
    if (library_texts.size() != SITE_COUNT) {
        error = "the library logged " + std::to_string(library_texts.size()) + " lines, not " +
                std::to_string(SITE_COUNT) + ", for the valid image";
        return false;
    }
    // Fills the positions without an enumerator too, such as 11 to 14, so those texts also need a
    // readable line number.
    for (size_t i = 0; i < SITE_COUNT; ++i) {
        if (!line_number_of(library_texts[i], g_line[i])) {
            error = "no line number in: " + library_texts[i];
            return false;
        }
    }
    // Stops at the first name that cannot be found, so error speaks of that one.
    return resolve("open", g_open, error) && resolve("write", g_write, error) &&
           resolve("ftruncate", g_ftruncate, error) && resolve("fchmod", g_fchmod, error) &&
           resolve("close", g_close, error);
}

// Makes the export's open and close without the write, with the same flags, so it creates the file
// if it is absent. The number returned is already closed: use it only to tell success from a
// negative failure.
long open_export_alone()
{
    const int fd = g_open(EXPORT_PATH, O_RDWR | O_CREAT, static_cast<mode_t>(EXPORT_FILE_MODE));
    if (fd >= 0) {
        (void)g_close(fd);
    }
    return fd;
}

// Takes the blocks in the order of the sites: log the entry, check, and only if valid print the
// checksum lines and details and do the block's store or export. An invalid block logs just its
// entry line, adds its error bit and does not stop the later ones.
uint32_t format_floor_with_logs(calibration_record *rec)
{
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Enter\n", DRIVER_NAME,
                              g_line[DRIVER_ENTER]);
    // Returns with only the Enter line logged and the status property not set. A negative count
    // passes this test and is left to the block checks, which are given the count.
    if (rec == nullptr || rec->raw_buffer == nullptr || rec->raw_num_bytes == 0) {
        return ERR_ALL;
    }
    (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,Total bytes in OTP buffer: %d\n",
                              DRIVER_NAME, g_line[DRIVER_TOTAL], rec->raw_num_bytes);
    const uint8_t *img = rec->raw_buffer;
    const int32_t count = rec->raw_num_bytes;
    uint32_t failed = 0;

    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Enter\n",
                              MODULE_INFO_NAME, g_line[MI_ENTER]);
    const floor_block mi = check_module_info(img, count);
    if (mi.valid) {
        // The sum found by the check is handed on, so the bytes are not added up a second time for
        // the log.
        checksum_lines(img, MODULE_ID_OFFSET, DAY_OFFSET, MODULE_SUM_OFFSET, mi.sum);
        module_info_lines(img);
    }
    failed |= mi.valid ? 0 : ERR_MODULE_INFO;

    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Enter\n", WB_STEP_NAME,
                              g_line[WB_ENTER]);
    const floor_block wb = check_white_balance(img, count);
    if (wb.valid) {
        checksum_lines(img, WB_R_GR_OFFSET, WB_SUM_OFFSET - 1, WB_SUM_OFFSET, wb.sum);
        white_balance_lines(img);
        store_white_balance(img, rec);
    }
    failed |= wb.valid ? 0 : ERR_AWB;

    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Enter\n", LSC_STEP_NAME,
                              g_line[LSC_ENTER]);
    const floor_block lsc = check_lens_shading(img, count);
    if (lsc.valid) {
        checksum_lines(img, LSC_R_OFFSET, LSC_SUM_OFFSET - 1, LSC_SUM_OFFSET, lsc.sum);
        // The store goes before the lines here, unlike white balance, because the lines print the
        // record's table.
        store_lens_shading(img, rec);
        lens_shading_lines(rec->lsc_tables[2]);
    }
    failed |= lsc.valid ? 0 : ERR_LSC;

    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Enter\n", AF_STEP_NAME,
                              g_line[AF_ENTER]);
    const floor_block af = check_auto_focus(img, count);
    if (af.valid) {
        checksum_lines(img, AF_FLAG_OFFSET + 1, AF_SUM_OFFSET - 1, AF_SUM_OFFSET, af.sum);
        // The codes printed next are read back from the record, so they have to be stored first.
        store_auto_focus(img, rec);
        (void)__android_log_print(
            LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: AF OTP macro=%d, infinity=%d\n",
            AF_STEP_NAME, g_line[AF_CODES], int{rec->af_macro_dac}, int{rec->af_infinity_dac});
        (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: Exit\n", AF_STEP_NAME,
                                  g_line[AF_EXIT]);
    }
    failed |= af.valid ? 0 : ERR_AF;

    (void)__android_log_print(LOG_PRIO, LOG_TAG, "%s:%d,Enter\n", PDAF_STEP_NAME,
                              g_line[PDAF_ENTER]);
    const floor_block pdaf = check_pdaf(img, count);
    if (pdaf.valid) {
        (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: xnnn => flag=0x%x\n",
                                  PDAF_STEP_NAME, g_line[PDAF_FLAG],
                                  unsigned{img[PDAF_FLAG_OFFSET]});
        // The gain range starts at the flag byte itself, where module info, white balance and auto
        // focus start after theirs, and runs up to the byte before the Q format.
        checksum_lines(img, PDAF_FLAG_OFFSET, PDCCC_Q_FORMAT_OFFSET - 1, PDAF_GAIN_SUM_OFFSET,
                       pdaf.sum);
        // The second range ends on the stored gain checksum, so that byte is covered by the PDCCC
        // sum as well. These lines follow the gain lines, as the sites expect.
        checksum_lines(img, PDCCC_Q_FORMAT_OFFSET, PDAF_GAIN_SUM_OFFSET, PDCCC_SUM_OFFSET,
                       pdaf.sum_2);
        store_pdaf(img, rec);
        pdaf_dump_lines(rec);
    }
    failed |= pdaf.valid ? 0 : ERR_PDAF;

    (void)__android_log_print(LOG_PRIO, LOG_TAG, "<SENSOR><ERROR> %s: %d: arcsoft Enter\n",
                              DUALCAM_STEP_NAME, g_line[DC_ENTER]);
    const floor_block dc = check_dual_camera(img, count);
    if (dc.valid) {
        checksum_lines(img, DUALCAM_FLAG_OFFSET, DUALCAM_SUM_OFFSET - 1, DUALCAM_SUM_OFFSET,
                       dc.sum);
        // Runs only for a valid block, so an image whose dual-camera block fails leaves an earlier
        // export file untouched.
        export_file(img);
    }
    failed |= dc.valid ? 0 : ERR_DUALCAM;

    (void)property_set(STATUS_PROPERTY, failed == 0 ? STATUS_OK : STATUS_FAIL);
    // Zero means that all six blocks were valid. The item words are not set by this function:
    // store_items writes those, and it is not called here.
    return failed;
}

} // namespace bench
