// A run's rows, written through statements prepared once, committed at its end.
#include "history/recorder.h"

#include <array>
#include <chrono>
#include <filesystem>

#include <limits.h>
#include <unistd.h>

#include "files/path_text.h"
#include "reference_layout.h"

namespace history {
namespace {

// The module row's own columns, before the value columns.
constexpr const char *MODULE_COLUMNS[] = {"run_id",     "ordinal", "checked_us", "path",
                                          "folder",     "size",    "sha256",     "published",
                                          "error_mask", "passed"};
enum module_text { PATH_TEXT, FOLDER_TEXT, DIGEST_TEXT, PUBLISHED_TEXT, MODULE_TEXTS };

std::string placeholders(size_t first, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += (i == 0 ? "$" : ", $") + std::to_string(first + i);
    }
    return out;
}

std::string folder_of(std::string_view path)
{
    const std::string folder = std::filesystem::path(std::string(path)).parent_path().string();
    return folder.empty() ? "." : files::path_text(folder);
}

std::optional<double> number_of(const run::rule_value &v)
{
    switch (v.type) {
    case run::rule_value_kind::integer:
        return static_cast<double>(v.integers[0]);
    case run::rule_value_kind::number:
        return v.numbers[0];
    default:
        break;
    }
    return std::nullopt;
}

} // namespace

int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string host_name()
{
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return "";
    }
    return files::path_text(name.data());
}

recorder::recorder(history_db &db, const run_facts &facts) : db_(db)
{
    connection &c = *db_.connection;
    std::string insert = "INSERT INTO history_module (";
    for (const char *column : MODULE_COLUMNS) {
        insert += std::string(column == MODULE_COLUMNS[0] ? "" : ", ") + column;
    }
    for (const value_column &v : value_columns()) {
        if (db_.has_column(v.name)) {
            columns_.push_back(&v);
            insert += ", " + sql_name(v.name);
        }
    }
    insert += ") VALUES (" + placeholders(1, std::size(MODULE_COLUMNS) + columns_.size()) + ")";
    module_insert_ = c.prepare(insert);
    rule_insert_ = c.prepare("INSERT INTO history_rule (run_id, ordinal, place, rule, value, "
                             "value_number, allowed) VALUES (" +
                             placeholders(1, 7) + ")");
    cells_.resize(std::size(MODULE_COLUMNS) + columns_.size());
    texts_.resize(MODULE_TEXTS + columns_.size());

    const std::string host = files::path_text(facts.host);
    const std::string station = files::path_text(facts.station);
    const std::string library = files::path_text(facts.library_path);
    std::string limits_path;
    std::string limits_digest;
    if (facts.limits) {
        limits_path = files::path_text(facts.limits->path);
        limits_digest = digest_text(digest_of(facts.limits->text));
    }
    const auto text_or_null = [&](const std::string &t) {
        return facts.limits ? cell::of(std::string_view(t)) : cell{};
    };
    const cell run[] = {
        cell::of(facts.started_us),
        cell::of(facts.started_us),
        cell::of(std::string_view(host)),
        cell::of(std::string_view(station)),
        cell::of(std::string_view(facts.command)),
        text_or_null(limits_path),
        facts.limits ? cell::of(std::string_view(facts.limits->text)) : cell{},
        text_or_null(limits_digest),
        cell::of(std::string_view(facts.tool_version)),
        cell::of(std::string_view(library)),
        cell::of(std::string_view(facts.library_build_id)),
        cell::of(int64_t{0}),
    };
    c.begin_write();
    open_ = true;
    try {
        c.query("INSERT INTO history_run (started_us, ended_us, host, station, command, "
                "limits_path, limits_text, limits_sha256, tool_version, library_path, "
                "library_build_id, modules) VALUES (" +
                    placeholders(1, std::size(run)) + ") RETURNING id",
                run, [&](const row &r) { run_id_ = r.integer(0); });
    } catch (...) {
        abandon();
        throw;
    }
}

recorder::~recorder()
{
    if (open_) {
        try {
            abandon();
        } catch (const std::exception &) {
            // a connection that fails here keeps nothing either: the server or the file
            // drops what was never committed
        }
    }
}

void recorder::add(const run::judged_dump &d, std::string_view path, uintmax_t size,
                   const digest &sha256, int64_t checked_us)
{
    texts_[PATH_TEXT] = files::path_text(std::string(path));
    texts_[FOLDER_TEXT] = folder_of(path);
    texts_[DIGEST_TEXT] = digest_text(sha256);
    texts_[PUBLISHED_TEXT] = d.published.value_or("");
    size_t at = 0;
    cells_[at++] = cell::of(run_id_);
    cells_[at++] = cell::of(static_cast<int64_t>(ordinal_));
    cells_[at++] = cell::of(checked_us);
    cells_[at++] = cell::of(std::string_view(texts_[PATH_TEXT]));
    cells_[at++] = cell::of(std::string_view(texts_[FOLDER_TEXT]));
    cells_[at++] = cell::of(static_cast<int64_t>(size));
    cells_[at++] = cell::of(std::string_view(texts_[DIGEST_TEXT]));
    cells_[at++] = d.published ? cell::of(std::string_view(texts_[PUBLISHED_TEXT])) : cell{};
    cells_[at++] = d.error_mask ? cell::of(static_cast<int64_t>(*d.error_mask)) : cell{};
    cells_[at++] = cell::of(static_cast<int64_t>(d.passed() ? 1 : 0));

    const hostemu::dump_sources src = d.sources();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const value_column &v = *columns_[i];
        const run::block_judgement &b = d.blocks[v.block];
        cell &out = cells_[at++];
        if (v.field == nullptr) {
            out = cell::of(std::string_view(hostemu::verdict_name(b.verdict)));
        } else if (!b.valid()) {
            out = cell{};
        } else if (v.statistic != nullptr) {
            out = cell::of(d.figures[v.mesh][v.figure]);
        } else {
            const hostemu::field_value fv = hostemu::decoded_element(*v.field, src);
            switch (fv.type) {
            case hostemu::field_type::f32:
                out = cell::of(static_cast<double>(fv.single));
                break;
            case hostemu::field_type::text:
                texts_[MODULE_TEXTS + i] = fv.text.data();
                out = cell::of(std::string_view(texts_[MODULE_TEXTS + i]));
                break;
            case hostemu::field_type::boolean:
                out = cell::of(static_cast<int64_t>(fv.yes ? 1 : 0));
                break;
            default:
                out = cell::of(fv.integer);
                break;
            }
        }
    }
    connection &c = *db_.connection;
    c.write(module_insert_, cells_);
    if (d.limits) {
        for (size_t place = 0; place < d.limits->broken.size(); ++place) {
            const run::broken_rule &r = d.limits->broken[place];
            const std::string value = files::path_text(r.value_text);
            const std::string allowed = files::path_text(std::string(r.allowed));
            const cell rule[] = {cell::of(run_id_),
                                 cell::of(static_cast<int64_t>(ordinal_)),
                                 cell::of(static_cast<int64_t>(place)),
                                 cell::of(std::string_view(r.rule)),
                                 cell::of(std::string_view(value)),
                                 cell::of(number_of(r.value)),
                                 cell::of(std::string_view(allowed))};
            c.write(rule_insert_, rule);
        }
    }
    ++ordinal_;
}

void recorder::finish(int64_t ended_us)
{
    connection &c = *db_.connection;
    c.flush();
    const cell end[] = {cell::of(ended_us), cell::of(static_cast<int64_t>(ordinal_)),
                        cell::of(run_id_)};
    c.query("UPDATE history_run SET ended_us = $1, modules = $2 WHERE id = $3", end,
            [](const row &) {});
    c.commit();
    open_ = false;
}

void recorder::abandon()
{
    open_ = false;
    db_.connection->rollback();
}

} // namespace history
