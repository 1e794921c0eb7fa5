// The history's views: each reads the checks selected in check order, a row at a time,
// and keeps what its figures need.
#include "history/views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "history/digest.h"
#include "reference_layout.h"

namespace history {
namespace {

// The week grouping and the trend both add this as a value column, so a history without it reads
// as having no date in any row.
constexpr const char DATE_COLUMN[] = "module_info.date";
constexpr double PERCENT = 100;

// The names a grouping goes by; yield_output.cpp looks its headings up here, so a new grouping
// needs an entry or its heading comes out empty.
const grouping_name GROUPINGS[] = {
    {grouping::station, "station"}, {grouping::run, "run"},
    {grouping::folder, "folder"},   {grouping::module_id, "module_id"},
    {grouping::lens_id, "lens_id"}, {grouping::week, "week"},
};

// A module's ratio and its golden sample's, as the golden rules of a limits file pair
// them: the rule's name and both columns.
struct golden_pair {
    const char *rule;
    const char *column;
    const char *golden;
};
constexpr golden_pair GOLDEN_PAIRS[] = {
    {"white_balance.r_gr_golden", "white_balance.r_gr", "white_balance.golden_r_gr"},
    {"white_balance.b_gb_golden", "white_balance.b_gb", "white_balance.golden_b_gr"},
    {"white_balance.gb_gr_golden", "white_balance.gb_gr", "white_balance.golden_gb_gr"},
};

// Both bounds are inclusive. The ordering carries weight: the views that take a module once keep
// the first row they meet, and the yield's stable sorts rely on rows arriving in check order. Run
// and ordinal settle checks made at the same time.
const char *const SELECTED = " FROM history_module WHERE checked_us >= $1 AND checked_us <= $2"
                             " ORDER BY checked_us, run_id, ordinal";

// Joins the names exactly as given, so whatever quoting a name needs has to be done before, as
// query_columns::add does with sql_name.
std::string select_of(const std::vector<std::string> &columns)
{
    std::string out = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
        out += (i == 0 ? "" : ", ") + columns[i];
    }
    return out;
}

std::array<cell, 2> window(const selection &s)
{
    // The order matches the parameters of SELECTED: since is $1 and until is $2.
    return {cell::of(s.since_us), cell::of(s.until_us)};
}

digest digest_in(std::string_view hex)
{
    // Text that does not parse gives a value-initialized digest instead of an error, so rows with
    // such text count together as one module.
    return digest_from_text(hex).value_or(digest{});
}

// The digests a view has seen, kept in the order seen; found again through a table of
// open addressing on their first eight bytes (a digest's bytes are as good as random),
// never more than half full, whose slots hold those bytes and the digest's place: the
// table stays small enough to be read fast, and a whole digest is compared only where
// the first bytes agree.
class digest_set {
  public:
    digest_set() : slots_(FIRST_CAPACITY) {}
    // True when d was not seen before.
    bool insert(const digest &d)
    {
        // The test counts the digest about to be added. With 65536 slots the table doubles when
        // 32768 digests are held and one more comes, even if that one proves to be a repeat.
        // Staying at most half full also means there is a free slot to end the probing below.
        if (2 * (seen_.size() + 1) > slots_.size()) {
            grow();
        }
        const uint64_t key = key_of(d);
        // The mask stands in for a modulo and is right only while the capacity is a power of two.
        // A taken slot sends the search to the next one, wrapping at the end of the table.
        for (size_t at = key & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            slot &s = slots_[at];
            // Nothing is ever removed, so meeting a free slot proves that the digest is not in the
            // set.
            if (s.place == FREE) {
                // The place is taken from the size before push_back, so it is the index the digest
                // gets on the next line.
                s = {key, static_cast<uint32_t>(seen_.size())};
                seen_.push_back(d);
                return true;
            }
            // Two digests may agree in their first eight bytes; the whole comparison tells them
            // apart, and the search goes on if they differ.
            if (s.key == key && seen_[s.place] == d) {
                return false;
            }
        }
    }

  private:
    static constexpr size_t FIRST_CAPACITY = 1 << 16; // a power of two, as every later one
    // Marks an empty slot, so it cannot serve as a digest's place.
    static constexpr uint32_t FREE = UINT32_MAX;
    struct slot {
        uint64_t key = 0;
        uint32_t place = FREE;
    };
    // Copies the bytes because a digest need not be aligned for a 64-bit read. The value depends
    // on the machine's byte order, which does no harm as it stays in memory.
    static uint64_t key_of(const digest &d)
    {
        uint64_t k = 0;
        std::memcpy(&k, d.data(), sizeof k);
        return k;
    }
    // Doubles the table and places each used slot anew, since the wider mask changes where a key
    // starts. Digests stay where they are in seen_, so places remain valid, and no digests are
    // compared because those held are already distinct.
    void grow()
    {
        // After the swap slots_ is the larger, empty table and old holds the previous slots.
        std::vector<slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const slot &s : old) {
            if (s.place == FREE) {
                continue;
            }
            size_t at = s.key & (slots_.size() - 1);
            while (slots_[at].place != FREE) {
                at = (at + 1) & (slots_.size() - 1);
            }
            slots_[at] = s;
        }
    }
    std::vector<slot> slots_;
    std::vector<digest> seen_;
};

// A column the view reads, by its place in the query; a column the history lacks is
// read as none.
struct column_slot {
    std::optional<size_t> at;
};

// Gathers the columns of one query and hands out their places. A place is an index into the SELECT
// list, so columns are only appended, and all of them must be added before sql() is called. The
// object keeps a reference to the history, which must outlive it.
class query_columns {
  public:
    explicit query_columns(const history_db &db) : db_(db) {}
    // Returns the column's place in the query, adding it once.
    column_slot add(const std::string &column, bool value_column)
    {
        // Only value columns are looked up in the history; the fixed ones such as sha256 are taken
        // as present, which is why the views dereference their places without a test.
        if (value_column && !db_.has_column(column)) {
            return {};
        }
        const std::string q = value_column ? sql_name(column) : column;
        // Quantities may share a column: with white_balance.r_gr and white_balance.r_gr_golden
        // both asked for after sha256, the ratio is place 1 for both and the golden value is place
        // 2.
        const auto at = std::find(columns_.begin(), columns_.end(), q);
        if (at != columns_.end()) {
            return {static_cast<size_t>(at - columns_.begin())};
        }
        columns_.push_back(q);
        return {columns_.size() - 1};
    }
    std::string sql() const { return select_of(columns_) + SELECTED; }

  private:
    const history_db &db_;
    std::vector<std::string> columns_;
};

// A column the history lacks and a null in the row give the same answer, so callers handle a
// single case of no value.
std::optional<double> number_at(const row &r, column_slot c)
{
    if (!c.at || r.null(*c.at)) {
        return std::nullopt;
    }
    return r.number(*c.at);
}

// The quantity's value in a row; none where a column holds none or the golden value is 0.
struct quantity_slots {
    column_slot value;
    column_slot golden;
    // Kept apart from golden.at, which is also empty when the history lacks the golden column.
    // Without the flag such a quantity would pass the bare ratio off as a percentage.
    bool is_golden = false;

    std::optional<double> of(const row &r) const
    {
        const std::optional<double> v = number_at(r, value);
        if (!v || !is_golden) {
            return v;
        }
        const std::optional<double> g = number_at(r, golden);
        if (!g || *g == 0) {
            return std::nullopt;
        }
        // The deviation from the golden sample in per cent: a ratio of 1.05 against a golden 1.00
        // gives about 5, and equal values give 0.
        return PERCENT * (*v / *g - 1);
    }
};

// Adds the quantity's columns to the query, so it has to run before q.sql() builds the text.
quantity_slots slots_of(query_columns &q, const quantity &what)
{
    quantity_slots s;
    s.value = q.add(what.column, true);
    if (!what.golden.empty()) {
        s.golden = q.add(what.golden, true);
        s.is_golden = true;
    }
    return s;
}

// Calendar arithmetic on the proleptic Gregorian calendar.
bool leap(long y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
long days_in_month(long y, long m)
{
    // The month must be 1 to 12, as it indexes the table; iso_week checks this before calling.
    constexpr long DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : DAYS[m - 1];
}
// 1 Monday .. 7 Sunday.
long weekday(long y, long m, long d)
{
    // Sakamoto's method: 0 Sunday .. 6 Saturday.
    constexpr long T[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day affects only the dates
    // after it.
    const long yy = m < 3 ? y - 1 : y;
    // For 2024-05-15: 2024 + 506 - 20 + 5 + 0 + 15 = 2530, which leaves 3 when divided by 7, a
    // Wednesday.
    const long w = (yy + yy / 4 - yy / 100 + yy / 400 + T[m - 1] + d) % 7;
    return w == 0 ? 7 : w;
}
// Counts from 1: 2024-05-15 is 31 + 29 + 31 + 30 + 15 = 136.
long day_of_year(long y, long m, long d)
{
    long n = d;
    for (long k = 1; k < m; ++k) {
        n += days_in_month(y, k);
    }
    return n;
}
long weeks_in_year(long y)
{
    const long jan1 = weekday(y, 1, 1);
    // A year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year; 2020 is
    // of the second kind.
    return jan1 == 4 || (leap(y) && jan1 == 3) ? 53 : 52;
}

// How groups are ordered: run ids and module or lens ids by number, the rest by name,
// "not decoded" last.
struct group_order {
    int kind = 0; // 0: a number, 1: a name, 2: not decoded
    int64_t number = 0;
    std::string name;
    bool operator<(const group_order &o) const
    {
        // The kind decides first, so numbers, names and undecoded groups do not mix. The number
        // counts only for kind 0, which makes run 9 come before run 10, where text would put it
        // after.
        if (kind != o.kind) {
            return kind < o.kind;
        }
        return kind == 0 ? number < o.number : name < o.name;
    }
};

// One selected check, cut down to what counting needs. It holds no time: check order lives in the
// order of the entries, so they may only be sorted stably.
struct check_entry {
    uint32_t group;
    bool passed;
    digest sha256;
};

// Counts modules, first and final passes over entries first..last (not included), sorted
// so that each module's checks stand together in check order.
void count_modules(const std::vector<check_entry> &entries, size_t first, size_t last,
                   yield_row &row)
{
    // Adds to the row's figures and does not reset them, so a row must start at zero and be
    // counted once.
    row.checks += last - first;
    for (size_t i = first; i < last;) {
        size_t j = i;
        // Moves j to the module's last check while i stays at its first. A module that failed and
        // then passed adds two checks, one module, no first pass and one final pass.
        while (j + 1 < last && entries[j + 1].sha256 == entries[i].sha256) {
            ++j;
        }
        row.modules += 1;
        row.first_passed += entries[i].passed ? 1 : 0;
        row.final_passed += entries[j].passed ? 1 : 0;
        i = j + 1;
    }
}

// A null leaves the value as constructed; otherwise the column's described type picks both the
// kind and the field that is filled.
stored_value stored(const row &r, size_t at, column_type type)
{
    stored_value v;
    if (r.null(at)) {
        return v;
    }
    switch (type) {
    case column_type::integer:
        v.type = cell::kind::integer;
        v.integer = r.integer(at);
        break;
    case column_type::number:
        v.type = cell::kind::number;
        v.number = r.number(at);
        break;
    case column_type::text:
        v.type = cell::kind::text;
        v.text = r.text(at);
        break;
    }
    return v;
}

// Any name other than "integer" and "number" is read as text, including one not known here.
column_type type_named(std::string_view t)
{
    return t == "integer"  ? column_type::integer
           : t == "number" ? column_type::number
                           : column_type::text;
}

// As with types, an unknown base falls back, here to decimal.
hostemu::field_base base_named(std::string_view b)
{
    return b == "hex"        ? hostemu::field_base::hex
           : b == "decimal6" ? hostemu::field_base::decimal6
                             : hostemu::field_base::decimal;
}

} // namespace

std::map<int64_t, run_record> runs_of(history_db &db)
{
    std::map<int64_t, run_record> out;
    const auto optional_text = [](const row &r, size_t at) {
        return r.null(at) ? std::nullopt : std::optional<std::string>(r.text(at));
    };
    // The callback reads by position, so the numbers below must follow the order of the SELECT
    // list. The three limits columns may be null and stay empty then.
    db.connection->query(
        "SELECT id, started_us, ended_us, host, station, command, limits_path, limits_text, "
        "limits_sha256, tool_version, library_path, library_build_id, modules "
        "FROM history_run ORDER BY id",
        {}, [&](const row &r) {
            run_record run;
            run.id = r.integer(0);
            run.started_us = r.integer(1);
            run.ended_us = r.integer(2);
            run.host = r.text(3);
            run.station = r.text(4);
            run.command = r.text(5);
            run.limits_path = optional_text(r, 6);
            run.limits_text = optional_text(r, 7);
            run.limits_sha256 = optional_text(r, 8);
            run.tool_version = r.text(9);
            run.library_path = r.text(10);
            run.library_build_id = r.text(11);
            run.modules = r.integer(12);
            out.emplace(run.id, std::move(run));
        });
    return out;
}

std::span<const grouping_name> groupings()
{
    return GROUPINGS;
}

std::optional<long> digits_at(std::string_view text, size_t at, size_t count)
{
    // The second test subtracts rather than adds, since at + count could wrap around; the first
    // test keeps that subtraction from going below zero.
    if (at > text.size() || count > text.size() - at) {
        return std::nullopt;
    }
    long v = 0;
    for (size_t i = at; i < at + count; ++i) {
        // Signs and spaces are refused too, so "-123" is not a number of four digits.
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

std::optional<date_parts> parts_of_date(std::string_view text)
{
    constexpr size_t DATE_SIZE = 10; // YYYY-MM-DD
    // The pieces are read before the length is known, which works because digits_at checks its own
    // range and gives none for a short text.
    const std::optional<long> y = digits_at(text, 0, 4);
    const std::optional<long> m = digits_at(text, 5, 2);
    const std::optional<long> d = digits_at(text, 8, 2);
    // The length is tested first so that text[4] and text[7] exist. Whether the day exists is left
    // to the caller: "2024-02-31" gives its three numbers.
    if (text.size() != DATE_SIZE || text[4] != '-' || text[7] != '-' || !y || !m || !d) {
        return std::nullopt;
    }
    return date_parts{*y, *m, *d};
}

std::string iso_week(std::string_view date)
{
    const std::optional<date_parts> parts = parts_of_date(date);
    // The month is tested before days_in_month uses it as an index, so the order of these
    // conditions matters.
    if (!parts || parts->month < 1 || parts->month > 12 || parts->day < 1 ||
        parts->day > days_in_month(parts->year, parts->month)) {
        return std::string(date);
    }
    const long y = parts->year;
    const long m = parts->month;
    const long d = parts->day;
    long year = y;
    // For 2024-05-15, day 136 and a Wednesday, (136 - 3 + 10) / 7 = 20, hence "2024-W20". The
    // first days of January may give 0 and the last of December one week too many, which the
    // branches below settle.
    long week = (day_of_year(y, m, d) - weekday(y, m, d) + 10) / 7;
    if (week < 1) {
        // 2021-01-01 is a Friday: (1 - 5 + 10) / 7 = 0, so it belongs to the last week of the year
        // before, "2020-W53".
        year = y - 1;
        week = weeks_in_year(year);
    } else if (week > weeks_in_year(y)) {
        // 2024-12-30 is a Monday and day 365: (365 - 1 + 10) / 7 = 53, but 2024 has 52 weeks, so
        // the date falls in "2025-W01".
        year = y + 1;
        week = 1;
    }
    char out[16];
    // The padding to fixed widths lets weeks sort by time when compared as text, which is how
    // yield_of orders them.
    std::snprintf(out, sizeof out, "%04ld-W%02ld", year, week);
    return out;
}

yield_view yield_of(history_db &db, const std::map<int64_t, run_record> &runs, const selection &s,
                    grouping by)
{
    // The fixed columns are the same for each grouping; the switch adds the one column that tells
    // a check's group.
    query_columns q(db);
    const column_slot sha = q.add("sha256", false);
    const column_slot passed_column = q.add("passed", false);
    const column_slot run = q.add("run_id", false);
    const column_slot checked = q.add("checked_us", false);
    column_slot key;
    switch (by) {
    case grouping::folder:
        key = q.add("folder", false);
        break;
    case grouping::module_id:
        key = q.add("module_info.module_id", true);
        break;
    case grouping::lens_id:
        key = q.add("module_info.lens_id", true);
        break;
    case grouping::week:
        key = q.add(DATE_COLUMN, true);
        break;
    case grouping::run:
    case grouping::station:
        // A check row is not asked for its station: the run id leads to it through runs.
        key = run;
        break;
    }

    yield_view v;
    v.by = by;
    std::map<std::string, uint32_t> index; // a group's place in v.groups, by its order's text
    std::vector<group_order> orders;
    std::vector<check_entry> entries;
    std::unordered_set<int64_t> runs_seen;
    // Gives the row's group as an index into v.groups, making the group when it is first met.
    // v.groups and orders grow together, so one index serves both.
    const auto group_of = [&](const row &r) {
        group_order o;
        yield_row g;
        const int64_t run_id = r.integer(*run.at);
        const bool none = !key.at || r.null(*key.at);
        switch (by) {
        case grouping::run:
            o = {0, run_id, ""};
            g.group = std::to_string(run_id);
            // Points into the caller's map, so runs must outlive the view returned and keep this
            // record.
            g.run = runs.contains(run_id) ? &runs.at(run_id) : nullptr;
            break;
        case grouping::station:
            // Checks whose run is not in runs fall together in a group with an empty name.
            g.group = runs.contains(run_id) ? runs.at(run_id).station : "";
            o = {1, 0, g.group};
            break;
        case grouping::module_id:
        case grouping::lens_id:
            if (!none) {
                g.id = r.integer(*key.at);
            }
            // Reads *g.id only when an id was stored above, which is when none is false.
            o = none ? group_order{2, 0, ""} : group_order{0, *g.id, ""};
            break;
        case grouping::folder:
        case grouping::week:
            g.group = none ? NOT_DECODED
                           : (by == grouping::week ? iso_week(r.text(*key.at))
                                                   : std::string(r.text(*key.at)));
            // The kind keeps a folder that is really named "not decoded" apart from the group of
            // checks without a value, and puts the latter last.
            o = {none ? 2 : 1, 0, g.group};
            break;
        }
        // The name comes last, so a colon inside it cannot make two groups look alike. Module id
        // 34 gives "0:34:" and a missing week "2:0:not decoded".
        const std::string text =
            std::to_string(o.kind) + ":" + std::to_string(o.number) + ":" + o.name;
        const auto found = index.find(text);
        if (found != index.end()) {
            return found->second;
        }
        const auto at = static_cast<uint32_t>(v.groups.size());
        index.emplace(text, at);
        v.groups.push_back(std::move(g));
        orders.push_back(std::move(o));
        return at;
    };
    const std::array<cell, 2> w = window(s);
    db.connection->query(q.sql(), w, [&](const row &r) {
        // The group is stored as an index, so v.groups must keep its order until the counting
        // below is done.
        entries.push_back(
            {group_of(r), r.integer(*passed_column.at) != 0, digest_in(r.text(*sha.at))});
        runs_seen.insert(r.integer(*run.at));
        const int64_t t = r.integer(*checked.at);
        v.first_check_us = v.first_check_us ? std::min(*v.first_check_us, t) : t;
        v.last_check_us = v.last_check_us ? std::max(*v.last_check_us, t) : t;
    });
    v.runs = runs_seen.size();

    const auto by_module = [](const check_entry &a, const check_entry &b) {
        return a.sha256 < b.sha256;
    };
    // A stable sort by digest puts each module's checks side by side and leaves them in check
    // order, as count_modules needs.
    std::stable_sort(entries.begin(), entries.end(), by_module);
    // The total is counted over the whole selection and not summed from the groups, so a module
    // checked in two runs counts once here and once in each run. Its first and last checks may lie
    // in different groups.
    count_modules(entries, 0, entries.size(), v.total);
    // Being stable, this sort keeps the digest order inside each group and the check order inside
    // each module, so the entries need no third sort.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const check_entry &a, const check_entry &b) { return a.group < b.group; });
    for (size_t i = 0; i < entries.size();) {
        size_t j = i;
        while (j < entries.size() && entries[j].group == entries[i].group) {
            ++j;
        }
        count_modules(entries, i, j, v.groups[entries[i].group]);
        i = j;
    }
    // Sorts indices instead of the rows because the sort keys stand in a separate vector, orders,
    // which has to stay matched to v.groups.
    std::vector<size_t> order(v.groups.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return orders[a] < orders[b]; });
    std::vector<yield_row> sorted;
    sorted.reserve(order.size());
    for (const size_t i : order) {
        sorted.push_back(std::move(v.groups[i]));
    }
    v.groups = std::move(sorted);
    return v;
}

std::optional<quantity> quantity_named(const history_db &db, std::string_view name)
{
    for (const golden_pair &g : GOLDEN_PAIRS) {
        // A golden rule is offered only when both of its columns are there, as the percentage
        // cannot be worked out from one.
        if (name == g.rule && db.has_column(g.column) && db.has_column(g.golden)) {
            return quantity{g.rule, g.column, g.golden, "%"};
        }
    }
    for (const value_column &c : value_columns()) {
        if (c.name == name && c.type != column_type::text && db.has_column(c.name)) {
            // The empty golden name makes slots_of read the column's value as it stands.
            return quantity{c.name, c.name, "", c.unit};
        }
    }
    return std::nullopt;
}

// The conditions here repeat those of quantity_named; change both together, or a listed name may
// be refused.
std::vector<std::string> quantity_names(const history_db &db)
{
    std::vector<std::string> out;
    for (const value_column &c : value_columns()) {
        if (c.type != column_type::text && db.has_column(c.name)) {
            out.push_back(c.name);
        }
    }
    for (const golden_pair &g : GOLDEN_PAIRS) {
        if (db.has_column(g.column) && db.has_column(g.golden)) {
            out.emplace_back(g.rule);
        }
    }
    return out;
}

capability_view capability_in(history_db &db, const selection &s,
                              std::span<const quantity_limits> bounded, size_t subgroup)
{
    query_columns q(db);
    const column_slot sha = q.add("sha256", false);
    std::vector<quantity_slots> slots;
    std::vector<spc::running_figures> figures;
    // slots, figures and bounded share one index from here to the end of the view.
    for (const quantity_limits &b : bounded) {
        slots.push_back(slots_of(q, b.what));
        figures.emplace_back(subgroup);
    }
    capability_view v;
    v.subgroup = subgroup;
    digest_set seen;
    const std::array<cell, 2> w = window(s);
    db.connection->query(q.sql(), w, [&](const row &r) {
        // The digest is marked as seen before its values are read. A module whose first check
        // lacks a value therefore adds none for that quantity, even if a later check has one.
        if (!seen.insert(digest_in(r.text(*sha.at)))) {
            return;
        }
        // Counts the module whether or not it has the values, so a row's n may be less than this.
        ++v.modules;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (const std::optional<double> x = slots[i].of(r)) {
                figures[i].add(*x);
            }
        }
    });
    for (size_t i = 0; i < bounded.size(); ++i) {
        const spc::running_figures &f = figures[i];
        capability_row row{bounded[i],       f.count(),         f.mean(),
                           f.sigma_within(), f.sigma_overall(), {}};
        // Without values the indices stay as constructed, and capability_of is not called.
        if (f.count() > 0) {
            row.indices = spc::capability_of(row.mean, row.sigma_within, row.sigma_overall,
                                             bounded[i].lower, bounded[i].upper);
        }
        v.rows.push_back(std::move(row));
    }
    return v;
}

trend_view trend_of(history_db &db, const selection &s, const quantity &what, trend_order order,
                    size_t subgroup)
{
    query_columns q(db);
    const column_slot sha = q.add("sha256", false);
    const column_slot path = q.add("path", false);
    const column_slot checked = q.add("checked_us", false);
    const column_slot date = q.add(DATE_COLUMN, true);
    const quantity_slots value = slots_of(q, what);

    struct charted {
        double value;
        point_module module;
    };
    std::vector<charted> modules;
    digest_set seen;
    const std::array<cell, 2> w = window(s);
    db.connection->query(q.sql(), w, [&](const row &r) {
        if (!seen.insert(digest_in(r.text(*sha.at)))) {
            return;
        }
        const std::optional<double> x = value.of(r);
        const bool dated = date.at && !r.null(*date.at);
        // An undated module cannot be placed by production date and is left out; in check time
        // order it is charted with an empty date.
        if (!x || (order == trend_order::production_date && !dated)) {
            return;
        }
        modules.push_back(
            {*x,
             {r.integer(*checked.at), std::string(r.text(*path.at)), std::string(r.text(*sha.at)),
              dated ? std::string(r.text(*date.at)) : std::string()}});
    });
    if (order == trend_order::production_date) {
        // Dates written YYYY-MM-DD sort by time as text. The stable sort keeps modules of the same
        // date in check order.
        std::stable_sort(modules.begin(), modules.end(), [](const charted &a, const charted &b) {
            return a.module.date < b.module.date;
        });
    }
    trend_view v;
    v.what = what;
    v.order = order;
    v.subgroup = subgroup;
    v.modules = modules.size();
    std::vector<double> values;
    values.reserve(modules.size());
    for (const charted &m : modules) {
        values.push_back(m.value);
    }
    v.chart = spc::chart_of(values, subgroup);
    if (v.chart) {
        for (size_t p = 0; p < v.chart->points.size(); ++p) {
            // Point p covers the modules from p * subgroup on: with subgroups of 5, point 2 opens
            // with module 10. The modules are moved from here, so their number and values are
            // taken above.
            v.opening.push_back(std::move(modules[p * subgroup].module));
        }
    }
    return v;
}

std::vector<column_info> columns_of(history_db &db)
{
    std::map<std::string, column_info> described;
    db.connection->query("SELECT name, type, base, unit, label FROM history_column", {},
                         [&](const row &r) {
                             column_info c;
                             c.name = r.text(0);
                             c.type = type_named(r.text(1));
                             c.base = base_named(r.text(2));
                             c.unit = r.text(3);
                             c.label = r.text(4);
                             described.emplace(c.name, std::move(c));
                         });
    std::vector<column_info> out;
    // The descriptions come in no set order, so the list follows module_columns instead. A column
    // without a description is passed over.
    for (const std::string &name : db.module_columns) {
        if (const auto at = described.find(name); at != described.end()) {
            out.push_back(at->second);
        }
    }
    return out;
}

module_view checks_of(history_db &db, const selection &s, std::string_view sha256,
                      std::string_view path)
{
    module_view v;
    v.columns = columns_of(db);
    std::string sql = "SELECT run_id, ordinal, checked_us, path, size, sha256, published, "
                      "error_mask, passed";
    for (const column_info &c : v.columns) {
        sql += ", " + sql_name(c.name);
    }
    // The digest wins when both are given. The same text and the same three parameters serve both
    // queries, so they pick the same checks.
    const std::string which = sha256.empty() ? "path = $3" : "sha256 = $3";
    sql += " FROM history_module WHERE checked_us >= $1 AND checked_us <= $2 AND " + which +
           " ORDER BY checked_us, run_id, ordinal";
    const cell values[] = {cell::of(s.since_us), cell::of(s.until_us),
                           cell::of(sha256.empty() ? path : sha256)};
    // Must equal the number of fixed columns selected above, as the value columns start at this
    // place.
    constexpr size_t OWN_COLUMNS = 9;
    db.connection->query(sql, values, [&](const row &r) {
        check_record c;
        c.run_id = r.integer(0);
        c.ordinal = r.integer(1);
        c.checked_us = r.integer(2);
        c.path = r.text(3);
        c.size = r.integer(4);
        c.sha256 = r.text(5);
        c.published = r.null(6) ? std::nullopt : std::optional<std::string>(r.text(6));
        c.error_mask = r.null(7) ? std::nullopt : std::optional<int64_t>(r.integer(7));
        c.passed = r.integer(8) != 0;
        // Values are stored in the order of v.columns, one for each, so a reader can pair them by
        // index.
        for (size_t i = 0; i < v.columns.size(); ++i) {
            c.values.push_back(stored(r, OWN_COLUMNS + i, v.columns[i].type));
        }
        v.checks.push_back(std::move(c));
    });
    const std::string rules =
        "SELECT r.run_id, r.ordinal, r.rule, r.value, r.allowed FROM history_rule r "
        "JOIN history_module m ON m.run_id = r.run_id AND m.ordinal = r.ordinal "
        "WHERE m.checked_us >= $1 AND m.checked_us <= $2 AND m." +
        which + " ORDER BY r.run_id, r.ordinal, r.place";
    db.connection->query(rules, values, [&](const row &r) {
        const int64_t run = r.integer(0);
        const int64_t ordinal = r.integer(1);
        // Run id and ordinal together tell which check a broken rule belongs to. Each rule row is
        // compared with each check found, so the cost grows with both; the order by place is kept
        // within a check.
        for (check_record &c : v.checks) {
            if (c.run_id == run && c.ordinal == ordinal) {
                c.broken.push_back(
                    {std::string(r.text(2)), std::string(r.text(3)), std::string(r.text(4))});
            }
        }
    });
    return v;
}

} // namespace history
