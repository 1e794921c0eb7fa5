// The places of the rows written in place, the board of the runs written, and a
// worker's runs kept until their places come.
#include "sweep/rows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace sweep {

// At most this many files of a run are written in place (the writers take the rows of
// any others), and at most this many runs are in hand at once, between the first not
// yet written and the last handed out.
constexpr size_t ROWS_FILES_MAX = 4;
constexpr size_t RUNS_IN_FLIGHT_MAX = 4096;

// Shared by the sweep and its workers: for each run in flight, its number plus one once
// its rows are written (release, after the writes); the first failed write.
struct rows_board {
    std::array<std::atomic<size_t>, RUNS_IN_FLIGHT_MAX> written{};
    std::atomic<size_t> failed_file{0};
    std::atomic<int> failure{0}; // the errno of the write that failed; 0: none
};
static_assert(std::atomic<size_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the board is shared by processes: its atomics must be free of locks");

namespace {

// 0, or the errno of a write that failed; a short write goes on where it stopped.
int write_all_at(int fd, const std::string &bytes, off_t at)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

rows_in_place::rows_in_place(const std::vector<std::unique_ptr<sink_writer>> &writers,
                             size_t inputs_a_run)
    : inputs_a_run_(inputs_a_run)
{
    for (size_t k = 0; k < writers.size() && sinks_.size() < ROWS_FILES_MAX; ++k) {
        files::output_file *file = writers[k]->rows();
        if (file != nullptr && file->writable_in_place()) {
            ends_.push_back(file->end_before_others());
            sinks_.push_back(k);
            fds_.push_back(file->descriptor());
        }
    }
    if (sinks_.empty()) {
        return;
    }
    void *shared = ::mmap(nullptr, sizeof(rows_board), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        throw std::system_error(errno, std::generic_category(), "sharing the rows' board");
    }
    board_ = new (shared) rows_board;
}

rows_in_place::~rows_in_place()
{
    if (board_ != nullptr) {
        (void)::munmap(board_, sizeof(rows_board));
    }
}

bool rows_in_place::takes(size_t sink) const
{
    return std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end();
}

std::optional<rows_place> rows_in_place::placed(size_t first, size_t count,
                                                const std::vector<size_t> &rows_bytes)
{
    if (sinks_.empty()) {
        return std::nullopt;
    }
    std::optional<rows_place> where;
    if (first % inputs_a_run_ == 0) {
        run_starts_.push_back(ends_);
        where = rows_place{first, ends_};
    }
    for (size_t i = 0; i < sinks_.size(); ++i) {
        ends_[i] += static_cast<off_t>(rows_bytes.at(i));
    }
    placed_runs_ = (first + count) / inputs_a_run_;
    return where;
}

size_t rows_in_place::written_runs()
{
    while (board_ != nullptr && board_->written[written_ % RUNS_IN_FLIGHT_MAX].load(
                                    std::memory_order_acquire) == written_ + 1) {
        ++written_;
    }
    return written_;
}

bool rows_in_place::may_hand(size_t run)
{
    return board_ == nullptr || run < written_runs() + RUNS_IN_FLIGHT_MAX;
}

std::optional<rows_failure> rows_in_place::failure() const
{
    if (board_ == nullptr || board_->failure.load(std::memory_order_acquire) == 0) {
        return std::nullopt;
    }
    return rows_failure{sinks_.at(board_->failed_file.load()), board_->failure.load()};
}

void rows_in_place::take_back(const std::vector<std::unique_ptr<sink_writer>> &writers,
                              bool every_input_placed)
{
    if (sinks_.empty()) {
        return;
    }
    const std::optional<rows_failure> failed = failure();
    // The runs both written and placed whole, from the first; past them nothing stays.
    const size_t whole =
        std::min(written_runs(), every_input_placed ? run_starts_.size() : placed_runs_);
    const auto end_of = [&](size_t i) {
        return whole < run_starts_.size() ? run_starts_[whole][i] : ends_[i];
    };
    for (size_t i = 0; i < sinks_.size(); ++i) {
        if (!failed || failed->sink != sinks_[i]) {
            writers[sinks_[i]]->rows()->written_in_place_to(end_of(i));
        }
    }
    for (size_t i = 0; i < sinks_.size(); ++i) {
        if (failed && failed->sink == sinks_[i]) {
            writers[sinks_[i]]->rows()->failed_in_place(end_of(i), failed->error);
        }
    }
}

void rows_in_place::keep(size_t first, size_t count, rendered_dump &r)
{
    if (sinks_.empty()) {
        return;
    }
    if (kept_.empty() || kept_.back().first != first) {
        std::vector<std::string> texts(sinks_.size());
        if (!spare_rows_.empty()) {
            texts = std::move(spare_rows_.back());
            spare_rows_.pop_back();
        }
        kept_.push_back({first, 0, count, std::move(texts), {}});
    }
    kept_run &run = kept_.back();
    r.rows_bytes.resize(sinks_.size());
    for (size_t i = 0; i < sinks_.size(); ++i) {
        share &s = r.shares[sinks_[i]];
        run.rows[i] += s.text.text;
        r.rows_bytes[i] = s.text.text.size();
        s.clear();
    }
    ++run.taken;
}

void rows_in_place::place(const rows_place &p)
{
    const auto run = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const kept_run &k) { return k.first == p.first; });
    if (run == kept_.end() || p.at.size() != sinks_.size()) {
        throw std::logic_error("a place for rows this worker does not keep");
    }
    run->at = p.at;
}

void rows_in_place::write_ready()
{
    for (auto run = kept_.begin(); run != kept_.end();) {
        if (run->at.empty() || run->taken < run->count ||
            board_->failure.load(std::memory_order_acquire) != 0) {
            ++run;
            continue;
        }
        for (size_t i = 0; i < sinks_.size(); ++i) {
            const int error = write_all_at(fds_[i], run->rows[i], run->at[i]);
            if (error != 0) {
                board_->failed_file.store(i);
                board_->failure.store(error, std::memory_order_release);
                return;
            }
        }
        const size_t number = run->first / inputs_a_run_;
        board_->written[number % RUNS_IN_FLIGHT_MAX].store(number + 1, std::memory_order_release);
        for (std::string &text : run->rows) {
            text.clear();
        }
        spare_rows_.push_back(std::move(run->rows));
        run = kept_.erase(run);
    }
}

} // namespace sweep
