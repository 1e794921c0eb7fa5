// The inspect report as one page that needs nothing but itself: the summary of each
// dump beside heatmaps of its four lens-shading channels and its two PDAF gain maps.
#include <cstdio>
#include <string>

#include "reports.h"

namespace reports {
namespace {

using nlohmann::json;

// One pass over the characters, so the ampersands it writes itself are not escaped again. The
// three characters a<b come out as six. Apostrophes pass through unchanged, so the result fits
// element text and double-quoted attributes, not single-quoted ones.
std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Bytes of a multi-byte UTF-8 character land here one by one and stay whole, since
            // none of them can equal one of the four ASCII characters above.
            out += c;
        }
    }
    return out;
}

// Inside a script element only "</" could end it early.
std::string script_safe(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test keeps a text that ends in an opening angle bracket from being read past
        // its end.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            // JSON reads a backslash before a slash as a plain slash, so the page's JSON.parse
            // gets the original string back. The bracket can occur in the JSON text only inside
            // strings, where that escape is allowed.
            out += "<\\/";
            // The slash is already written, so it is stepped over here.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The maps each dump shows, where their cells sit in the described run.
struct map_view {
    // Start of the element id; heatmap_figures adds the dump's index, so lsc-r in the third dump
    // becomes lsc-r-2.
    const char *id;
    // Goes into the page unescaped, so it must be text that HTML can take as it stands.
    const char *caption;
    // Names the key in the dump's embedded data under which the script looks, and the same key
    // under unverified when the block is corrupt.
    const char *section;
    const char *channel; // null: the section holds the cells itself
};
// Section and channel must match the keys that the described run uses, or the script finds no map
// and draws "not decoded". The order is the order on the page, two figures to a row under the
// style's two-column grid.
const map_view MAPS[] = {
    {"lsc-r", "Lens shading R", "lens_shading", "r"},
    {"lsc-gr", "Lens shading Gr", "lens_shading", "gr"},
    {"lsc-gb", "Lens shading Gb", "lens_shading", "gb"},
    {"lsc-b", "Lens shading B", "lens_shading", "b"},
    {"pdaf-left", "PDAF left gain", "pdaf", "left"},
    {"pdaf-right", "PDAF right gain", "pdaf", "right"},
};

// The heatmap grid's 18 columns are one for the row tick and 17 for the cells, so a change of COLS
// in the script needs the same change here. The v- classes are the ones verdict_class returns.
const char STYLE[] = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #1d1d1f; background: #fafafa; }
h1 { font-size: 1.4em; margin: 0 0 .8em; }
h2 { font-size: 1.1em; margin: 1.5em 0 .6em; font-family: monospace; }
.dump { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
.summary pre { font: 12px/1.35 monospace; background: #fff; border: 1px solid #ddd; padding: .8em; margin: 0; }
table.blocks { border-collapse: collapse; margin-bottom: .8em; background: #fff; }
table.blocks td, table.blocks th { border: 1px solid #ddd; padding: 2px 8px; font: 12px monospace; text-align: left; }
.v-valid { background: #dff3df; } .v-empty { background: #f1f1f1; }
.v-corrupt { background: #f8d7d7; } .v-not { background: #fbeccd; }
.maps { display: grid; grid-template-columns: repeat(2, auto); gap: 1em 1.5em; }
figure { margin: 0; }
figcaption { font-weight: bold; margin-bottom: .3em; }
.heatmap { display: grid; grid-template-columns: repeat(18, 14px); grid-auto-rows: 14px; gap: 1px; width: max-content; }
.heatmap .cell { width: 14px; height: 14px; }
.heatmap.unverified { border: 2px dashed #c33; }
.heatmap .tick { font: 8px/14px monospace; color: #777; text-align: center; }
.controls { margin: 0 0 1em; font-size: 13px; } .controls label { margin-right: 1.5em; }
.heatmap.empty { display: block; background: none; border: 1px dashed #bbb; padding: 1em; color: #777; }
.legend { display: flex; align-items: center; gap: .4em; margin-top: .3em; font: 11px monospace; }
.legend .bar { width: 150px; height: 10px; border: 1px solid #ccc; }
#tip { position: fixed; pointer-events: none; background: #222; color: #fff; font: 12px monospace; padding: 2px 6px; border-radius: 3px; display: none; }
)";

// Builds every heatmap from the embedded data, with row and column ticks; each cell
// carries its value in its title and in the floating tip. Two page options, also
// taken from the address's fragment ("#shared-scale", "#centre"): one colour scale
// for the four lens-shading channels of a dump, and values over the centre cell.
const char SCRIPT[] = R"(
(function () {
  var data = JSON.parse(document.getElementById('dump-data').textContent);
  var stops = [[24, 30, 96], [32, 120, 160], [60, 180, 120], [190, 215, 70], [250, 235, 90]];
  var COLS = 17, CENTRE = 6 * 17 + 8;
  function colour(t) {
    if (!(t >= 0)) t = 0;
    if (t > 1) t = 1;
    var x = t * (stops.length - 1), i = Math.min(Math.floor(x), stops.length - 2), f = x - i;
    var a = stops[i], b = stops[i + 1], c = [];
    for (var k = 0; k < 3; ++k) c.push(Math.round(a[k] + (b[k] - a[k]) * f));
    return 'rgb(' + c.join(',') + ')';
  }
  var gradient = 'linear-gradient(to right,' + stops.map(function (s, i) {
    return 'rgb(' + s.join(',') + ') ' + (100 * i / (stops.length - 1)) + '%';
  }).join(',') + ')';
  var tip = document.getElementById('tip');
  var shared = document.getElementById('shared-scale');
  var centre = document.getElementById('centre-view');
  var hash = location.hash;
  if (shared && hash.indexOf('shared-scale') >= 0) shared.checked = true;
  if (centre && hash.indexOf('centre') >= 0) centre.checked = true;
  function mapOf(el) {
    var run = data[+el.dataset.dump];
    var section = run && run[el.dataset.section];
    var map = section && (section.channels ? section.channels[el.dataset.channel] : section[el.dataset.channel]);
    // A corrupt block's map as the dump stores it, drawn marked as unverified.
    var unverified = run && run.unverified && run.unverified[el.dataset.section];
    if (!map && unverified) {
      map = unverified[el.dataset.channel];
      if (!el.classList.contains('unverified')) {
        el.classList.add('unverified');
        el.parentNode.querySelector('figcaption').textContent += ' (checksum failed: stored, unverified)';
      }
    }
    return map;
  }
  function shown(map) {
    var c = map.cells[CENTRE];
    return centre && centre.checked ? map.cells.map(function (v) { return v / c; }) : map.cells;
  }
  function range(values) {
    return [Math.min.apply(null, values), Math.max.apply(null, values)];
  }
  function label(v) {
    return centre && centre.checked ? v.toFixed(4) : String(v);
  }
  function tick(text) {
    var t = document.createElement('div');
    t.className = 'tick';
    t.textContent = text;
    return t;
  }
  function draw(el) {
    var map = mapOf(el);
    el.textContent = '';
    if (el.legend) el.legend.remove();
    if (!map) {
      el.classList.add('empty');
      el.textContent = 'not decoded';
      return;
    }
    var values = shown(map), lohi = range(values);
    if (shared && shared.checked && el.dataset.section === 'lens_shading') {
      var run = data[+el.dataset.dump];
      ['r', 'gr', 'gb', 'b'].forEach(function (ch) {
        var r = range(shown(run.lens_shading.channels[ch]));
        lohi = [Math.min(lohi[0], r[0]), Math.max(lohi[1], r[1])];
      });
    }
    var lo = lohi[0], span = lohi[1] - lohi[0];
    el.appendChild(tick(''));
    for (var col = 0; col < COLS; ++col) el.appendChild(tick(col));
    values.forEach(function (v, i) {
      if (i % COLS === 0) el.appendChild(tick(i / COLS));
      var cell = document.createElement('div');
      cell.className = 'cell';
      cell.style.background = colour(span > 0 ? (v - lo) / span : 0.5);
      var text = 'row ' + Math.floor(i / COLS) + ', column ' + (i % COLS) + ': ' + map.cells[i];
      if (centre && centre.checked) text += ', ' + v.toFixed(4) + ' of the centre';
      cell.title = text;
      cell.addEventListener('mousemove', function (e) {
        tip.textContent = text;
        tip.style.left = (e.clientX + 12) + 'px';
        tip.style.top = (e.clientY + 12) + 'px';
        tip.style.display = 'block';
      });
      cell.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
      el.appendChild(cell);
    });
    var legend = document.createElement('div');
    legend.className = 'legend';
    legend.innerHTML = '<span></span><span class="bar"></span><span></span>';
    legend.children[0].textContent = label(lohi[0]);
    legend.children[1].style.background = gradient;
    legend.children[2].textContent = label(lohi[1]);
    el.parentNode.appendChild(legend);
    el.legend = legend;
  }
  function drawAll() { document.querySelectorAll('.heatmap').forEach(draw); }
  [shared, centre].forEach(function (box) { if (box) box.addEventListener('change', drawAll); });
  drawAll();
})();
)";

// The page options the script reads.
const char CONTROLS[] =
    "<div class=\"controls\"><label><input type=\"checkbox\" id=\"shared-scale\"> one colour "
    "scale for the four lens-shading channels</label> <label><input type=\"checkbox\" "
    "id=\"centre-view\"> values over the centre cell</label></div>\n";

// Pads to two digits but cuts nothing: 5 gives 0x05 and 256 gives 0x100.
std::string hex_byte(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string verdict_class(const std::string &verdict)
{
    // The spaces in this verdict would split it into several class names, so it gets a short one
    // of its own.
    if (verdict == "not in the dump") {
        return "v-not";
    }
    // The remaining verdicts of a described block, valid, empty and corrupt, are single words, and
    // each has its rule in STYLE.
    return "v-" + verdict;
}

// Expects the blocks as inspection::describe builds them. The run is const, so looking up a key it
// lacks is undefined rather than an insertion.
std::string blocks_table(const json &run)
{
    std::string out = "<table class=\"blocks\"><tr><th>block</th><th>flag</th>"
                      "<th>verdict</th><th>error bit</th></tr>";
    for (const json &b : run["blocks"]) {
        const std::string verdict = b["verdict"].get<std::string>();
        // The flag is null when the block lies past the end of the image, and asking a null for an
        // unsigned would throw.
        const std::string flag = b["flag"].is_null() ? "--" : hex_byte(b["flag"].get<unsigned>());
        // The error bit has three states: null means the run published no mask, which must not
        // read as clear. A bit of 4 that is set shows as "0x04 set".
        out += "<tr class=\"" + verdict_class(verdict) + "\"><td>" +
               escaped(b["title"].get<std::string>()) + "</td><td>" + flag + "</td><td>" +
               escaped(verdict) + "</td><td>" + hex_byte(b["error_bit"].get<unsigned>()) +
               (b["error_bit_set"].is_null()     ? " unknown"
                : b["error_bit_set"].get<bool>() ? " set"
                                                 : " clear") +
               "</td></tr>";
    }
    return out + "</table>";
}

} // namespace

// Returns the bare rules without a style element around them, so the page that takes them has to
// supply one, as html_page does.
std::string page_style()
{
    return STYLE;
}

// The script copes with a page that leaves these boxes out. A page that has them must place them
// before the script, which looks them up as soon as it runs.
std::string page_controls()
{
    return CONTROLS;
}

// The index must be the dump's position in the array given to heatmap_script, because the script
// uses it to find the data for each figure. The heatmap elements are left empty here and filled in
// the browser.
std::string heatmap_figures(size_t index)
{
    std::string out = "<div class=\"maps\">\n";
    for (const map_view &m : MAPS) {
        out += "<figure><figcaption>" + std::string(m.caption) +
               "</figcaption><div class=\"heatmap\" id=\"" + m.id + "-" + std::to_string(index) +
               "\" data-dump=\"" + std::to_string(index) + "\" data-section=\"" + m.section +
               "\" data-channel=\"" + m.channel + "\"></div></figure>\n";
    }
    return out + "</div>";
}

// Takes an array with one entry per dump. The result belongs after all figures: the script runs
// when the parser reaches it and draws what is on the page by then. For the same reason the tip
// and the data element come before the script. Serialising throws if a string in the data is not
// valid UTF-8.
std::string heatmap_script(const json &data)
{
    return "<div id=\"tip\"></div>\n<script type=\"application/json\" id=\"dump-data\">" +
           script_safe(data.dump()) + "</script>\n<script>" + SCRIPT + "</script>\n";
}

std::string html_page(const json &document)
{
    const json &dumps = document["dumps"];
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>EEPROM dump inspection</title><style>";
    page += STYLE;
    page += "</style></head><body>\n<h1>EEPROM dump inspection</h1>\n";
    page += CONTROLS;
    // The figures are numbered here and the data entries are appended in a second pass over the
    // same array, so both follow the same order and the numbers agree.
    for (size_t i = 0; i < dumps.size(); ++i) {
        const json &run = dumps[i];
        page += "<h2>" + escaped(run["dump"].get<std::string>()) + "</h2>\n";
        // The text report goes through escaped as well, since a pre element still interprets
        // markup.
        page += "<div class=\"dump\"><div class=\"summary\">" + blocks_table(run) + "<pre>" +
                escaped(text_report(run)) + "</pre></div>\n" + heatmap_figures(i) + "</div>\n";
    }
    // Only what the maps need goes into the page: the full logs stay out.
    json data = json::array();
    for (const json &run : dumps) {
        // A corrupt block's maps as the dump stores them, drawn marked as unverified.
        json unverified = json::object();
        // A corrupt block leaves its own section null, and the script then falls back to the entry
        // collected here.
        for (const json &b : run["blocks"]) {
            const std::string key = b["block"].get<std::string>();
            // Other corrupt blocks may carry stored values too, but no heatmap draws them.
            if (b.contains("unverified") && (key == "lens_shading" || key == "pdaf")) {
                unverified[key] = b["unverified"];
            }
        }
        // An entry is added even when both sections are null; skipping one would shift the later
        // dumps onto the wrong figures.
        data.push_back({{"lens_shading", run["lens_shading"]},
                        {"pdaf", run["pdaf"]},
                        {"unverified", unverified}});
    }
    page += heatmap_script(data) + "</body></html>\n";
    return page;
}

// Opens the file-local escaping to the other report code, so that both follow the same rules.
std::string escaped_html(const std::string &text)
{
    return escaped(text);
}

} // namespace reports
