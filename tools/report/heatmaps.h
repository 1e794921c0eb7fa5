// The heatmaps of a page: one figure per mesh of the field table (the four lens-shading
// channels, the two PDAF gain maps), drawn by a script from the data embedded in the
// page, with row and column ticks and two page options. Shared by the page of single
// dumps and the lot's page.
#ifndef ZORBEL_OTP_REPORT_HEATMAPS_H
#define ZORBEL_OTP_REPORT_HEATMAPS_H

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/judged.h"

namespace report {

std::string page_style();
std::string page_controls();
// The figures of the dump at index in the data.
std::string heatmap_figures(size_t index);
// One dump's maps: each mesh of a valid block as the record holds it, of a corrupt
// block as the dump stores it, marked unverified; nothing for the other blocks.
nlohmann::json maps_of(const run::judged_dump &d);
// Appends the data (one maps_of object per dump, each as its JSON text) with the script
// that draws them; a page's largest part, so it is written in place.
void append_heatmap_script(std::string &page, const std::vector<std::string> &maps);

} // namespace report

#endif
