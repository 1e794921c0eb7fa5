// The heatmaps: their figures from the field table's meshes, their data from a judged
// dump, and the script that draws them.
#include "report/heatmaps.h"

#include "report/html.h"

namespace report {
namespace {

using nlohmann::json;

// The heatmap grid has 18 columns: one for the row ticks and 17 for the cells, the script's COLS.
// The script appends ticks and cells in plain order and leaves the wrapping to the grid, so if
// either number changes alone the rows break in the wrong places. The classes unverified and empty
// are put on by the script, not by heatmap_figures.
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
// for the maps of each block of a dump, and values over the centre cell.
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
    var maps = data[+el.dataset.dump];
    var map = maps && maps[el.dataset.map];
    // A corrupt block's map as the dump stores it, drawn marked as unverified.
    if (map && map.unverified && !el.classList.contains('unverified')) {
      el.classList.add('unverified');
      el.parentNode.querySelector('figcaption').textContent += ' (checksum failed: stored, unverified)';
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
  // Every map of the same block of the dump, for one colour scale.
  function blockRange(el, lohi) {
    document.querySelectorAll('.heatmap[data-dump="' + el.dataset.dump + '"][data-block="' +
                              el.dataset.block + '"]').forEach(function (other) {
      var m = data[+el.dataset.dump][other.dataset.map];
      if (!m) return;
      var r = range(shown(m));
      lohi = [Math.min(lohi[0], r[0]), Math.max(lohi[1], r[1])];
    });
    return lohi;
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
    if (shared && shared.checked) lohi = blockRange(el, lohi);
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
    "scale for the maps of each block</label> <label><input type=\"checkbox\" "
    "id=\"centre-view\"> values over the centre cell</label></div>\n";

// A map's key in the data: "lens_shading.r".
std::string map_key(const hostemu::dump_field &f)
{
    // The script finds a map by this text, looking up the figure's data-map in the dump's object,
    // so heatmap_figures and maps_of both have to take it from here. With the block in front,
    // meshes of the same name in two blocks stay apart.
    return std::string(f.block) + "." + f.name;
}

// The script reads both members by name. It takes the cells as one flat list, row after row of 17:
// cell 20 is row 1, column 3, and the centre is cell 110, row 6, column 8. The values go in
// undivided; the view over the centre cell is worked out in the page.
json cells_json(const hostemu::mesh_cells &cells, bool unverified)
{
    return {{"cells", cells}, {"unverified", unverified}};
}

} // namespace

// The rules alone, without a style element around them: the caller has to supply one.
std::string page_style()
{
    return STYLE;
}

// The script looks these boxes up by id and does without them when they are missing: each map then
// has its own colour scale and shows its values undivided.
std::string page_controls()
{
    return CONTROLS;
}

// The figures are empty boxes that tell the script through their data attributes what to draw. The
// index has to be the dump's place in the list given to append_heatmap_script, as the script picks
// from the data array with it. Every mesh of the table gets a figure whether or not the dump has
// it; one without a map reads "not decoded".
std::string heatmap_figures(size_t index)
{
    const std::string n = std::to_string(index);
    std::string out = "<div class=\"maps\">\n";
    for (const hostemu::dump_field &f : hostemu::dump_fields()) {
        if (!hostemu::is_mesh(f)) {
            continue;
        }
        const std::string title = hostemu::block_of(f).title;
        // The index ends the id, so one page can hold the same mesh of several dumps: for the dump
        // at 0 it is "lens_shading-r-0", with the map key "lens_shading.r". The script groups by
        // data-block when the maps of a block share a colour scale.
        out += "<figure><figcaption>" + escaped_html(capitalised(title) + " " + f.label) +
               "</figcaption><div class=\"heatmap\" id=\"" + f.block + "-" + f.name + "-" + n +
               "\" data-dump=\"" + n + "\" data-block=\"" + f.block + "\" data-map=\"" +
               map_key(f) + "\"></div></figure>\n";
    }
    return out + "</div>";
}

json maps_of(const run::judged_dump &d)
{
    // An object from the start: a json left unset is null, and a dump with no map to show would
    // then be written as null instead of {}.
    json maps = json::object();
    for (const run::block_judgement &b : d.blocks) {
        const bool corrupt = b.verdict == hostemu::block_verdict::corrupt;
        // Blocks that are neither valid nor corrupt get no key at all, which is how the script
        // knows to write "not decoded".
        if (!b.valid() && !corrupt) {
            continue;
        }
        for (const hostemu::dump_field &f : hostemu::fields_of(*b.layout)) {
            if (!hostemu::is_mesh(f)) {
                continue;
            }
            // A corrupt block's cells come from the run's image, not from d.sources(), and the
            // true beside them makes the script add a dashed border and a note to the caption.
            maps[map_key(f)] = corrupt ? cells_json(hostemu::stored_mesh(f, d.run->image), true)
                                       : cells_json(hostemu::decoded_mesh(f, d.sources()), false);
        }
    }
    return maps;
}

// Call it once the figures and controls are on the page: the script runs as soon as the browser
// reaches it, and figures placed after it would not be drawn at load. The tip and the data stand
// before the script for the same reason. An empty list gives [], which still parses.
void append_heatmap_script(std::string &page, const std::vector<std::string> &maps)
{
    page += "<div id=\"tip\"></div>\n<script type=\"application/json\" id=\"dump-data\">[";
    for (size_t i = 0; i < maps.size(); ++i) {
        // The comma goes before each element but the first, since JSON.parse refuses one after the
        // last.
        page += i == 0 ? "" : ",";
        // In JSON "</" can stand only inside a string. There it becomes "<\/", which JSON.parse
        // reads back as "</", so the script sees the value unchanged.
        page += script_safe(maps[i]);
    }
    page += "]</script>\n<script>";
    // Goes in as it stands, without script_safe, so the script's own text must never contain the
    // closing tag of a script element. The closing span tags in it do not end the element.
    page += SCRIPT;
    page += "</script>\n";
}

} // namespace report
