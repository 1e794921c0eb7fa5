// The Python module's binding over the pipeline: each call fills one request (the run
// options, the limits, the records sink) and takes the judged dumps the pipeline hands
// its receiver; what a Dump shows comes from the tool's own code on its kept record.
// The pipeline runs without the interpreter's lock, in a loaded copy of the library of
// its own (a link namespace of its own), so that threads judge at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include "cli/errors.h"
#include "cli/run_options.h"
#include "fixed_names.h"
#include "lot/csv.h"
#include "lot/limits.h"
#include "reference_layout.h"
#include "sinks/dump_record.h"
#include "sinks/sinks.h"
#include "sweep/request.h"
#include "sweep/sweep.h"

namespace py = pybind11;

namespace {

// Judged dumps a check() run may hold before its reader takes them.
constexpr size_t QUEUED_DUMPS_MAX = 256;
// The name a dump given as bytes has in the reports: its place in the call's inputs.
std::string bytes_name(size_t place)
{
    // The place counts from 0 over all the inputs, paths included: in a list of one path and then
    // one bytes object, the bytes are named "<bytes 1>".
    return "<bytes " + std::to_string(place) + ">";
}

// ---------------------------------------------------------------------------
// One input as the receiver took it.
struct taken_dump {
    std::string path;
    std::string input_error; // empty when judged
    // The system error number from which raise_input_error picks the exception's class; 0 gives a
    // plain OSError.
    int input_error_cause = 0;
    std::string record; // sinks/dump_record.h; empty with an input error
    device::state device;
    sinks::record_outcome outcome;
};

void take_placed(const sweep::placed_dump &p, taken_dump &out)
{
    // Everything is copied out of p, so the taken dump can cross to the reader's thread and be
    // used after this callback has returned.
    out.path = p.inputs.path(p.index);
    out.input_error = std::string(p.input_error);
    out.input_error_cause = p.input_error_cause;
    out.record = std::string(p.data);
    if (p.device != nullptr) {
        out.device = *p.device;
    }
    // The outcome is read right away, on the pipeline's side, so that status, mask, verdicts and
    // limits need no full record later. With an empty record it keeps its default, which is why
    // the code that reads verdicts asks judged() first.
    if (!out.record.empty()) {
        out.outcome = sinks::get_record_outcome(out.record);
    }
}

// What the Python Dump holds: the taken dump, and its record read back when first asked.
class dump {
  public:
    explicit dump(taken_dump taken) : taken_(std::move(taken)) {}

    const taken_dump &taken() const { return taken_; }
    bool judged() const { return taken_.input_error.empty(); }
    const sinks::dump_record &record() const
    {
        // The record is built on the first call and kept, so the reference stays good for as long
        // as the dump lives. The member has no lock of its own: the callers are Python getters and
        // methods, which run holding the interpreter's lock.
        if (!record_) {
            record_ = sinks::get_dump_record(taken_.record);
        }
        return *record_;
    }

  private:
    taken_dump taken_;
    mutable std::unique_ptr<sinks::dump_record> record_;
};

// ---------------------------------------------------------------------------
// The exceptions.
PyObject *g_library_error = nullptr;

// An input that could not be used, as the OSError its cause names (FileNotFoundError,
// PermissionError, IsADirectoryError), or a plain OSError where none does.
[[noreturn]] void raise_input_error(const std::string &path, const std::string &line, int cause)
{
    py::object error = cause != 0 ? py::reinterpret_steal<py::object>(PyObject_CallFunction(
                                        PyExc_OSError, "iss", cause, line.c_str(), path.c_str()))
                                  : py::reinterpret_steal<py::object>(
                                        PyObject_CallFunction(PyExc_OSError, "s", line.c_str()));
    // OSError's constructor, given an error number, may return an object of a subclass, so the
    // type is taken from the object and not assumed. A cause of ENOENT thus arrives in Python as
    // FileNotFoundError.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// What the pipeline threw, as the Python exception it stands for.
[[noreturn]] void raise_run_error(const std::exception_ptr &error)
{
    // Rethrowing is the way to sort a stored exception by its type. A type without a handler below
    // leaves this function as it is, and pybind11 translates it at the binding's edge. The caller
    // must hold the interpreter's lock, since the handlers set Python's error state.
    try {
        std::rethrow_exception(error);
    } catch (const cli::library_error &e) {
        PyErr_SetString(g_library_error, e.what());
    } catch (const cli::input_error &e) {
        // This call throws by itself, so the throw at the end is reached only by the handlers that
        // merely set the error.
        raise_input_error("", e.what(), e.cause);
    } catch (const cli::already_reported &) {
        PyErr_SetString(PyExc_OSError,
                        "the run could not write the device's files; the reasons are on stderr");
    }
    throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// What a call asks for, as its keywords give it.
struct call_options {
    std::vector<std::string> inputs;
    std::map<std::string, std::string, std::less<>> in_memory;
    std::string library;
    std::string arm_host;
    std::string device_root;
    bool sequence = false;
    size_t jobs = 1;
    bool full = false;
    bool patterns = false;
    std::vector<std::string> globs;
    // Held by value: call_run keeps a pointer to this set, so the options must outlive the run.
    std::optional<lot::limit_set> limits;
    bool keep_input_errors = false; // a Dump for each, not an exception
};

// The library beside the module: where an install puts it, else where the build does.
std::string module_library()
{
    Dl_info info{};
    // The address of a function in this module leads dladdr to the module's own file, and the
    // library is looked for relative to that file's folder. If the lookup fails the path is empty.
    if (dladdr(reinterpret_cast<void *>(&module_library), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    const std::filesystem::path here = std::filesystem::path(info.dli_fname).parent_path();
    const std::filesystem::path installed =
        here / ZORBEL_PYTHON_LIBDIR_INSTALLED / hostemu::LIBRARY_FILE;
    // Only the installed place is tested. The build's place is returned without a test, so a
    // library absent from both shows up when the run tries to use it.
    if (std::filesystem::exists(installed)) {
        return installed.lexically_normal().string();
    }
    return (here / ZORBEL_PYTHON_LIBDIR_BUILT / hostemu::LIBRARY_FILE).lexically_normal().string();
}

std::string path_text(const py::handle &p)
{
    // os.fsdecode takes str, bytes and path-like objects alike and gives str, decoding bytes with
    // the file system's encoding.
    return py::str(py::module_::import("os").attr("fsdecode")(p));
}

// A path or bytes into the inputs.
void add_source(const py::handle &source, call_options &o)
{
    if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
        py::isinstance<py::memoryview>(source)) {
        const std::string name = bytes_name(o.inputs.size());
        // The name is taken before the push below, so it holds this input's own index and no two
        // byte inputs of a call share a key. PyBytes_FromObject turns a bytearray or memoryview
        // into bytes, so later changes to the caller's buffer do not reach the run.
        const auto bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(source.ptr()));
        // A null result means that Python's error is already set; it is passed on as it stands.
        if (!bytes) {
            throw py::error_already_set();
        }
        o.in_memory.emplace(name, std::string(bytes));
        // The name goes among the inputs like a path, which keeps the order of the call; the
        // pipeline finds its bytes through the map under the same name.
        o.inputs.push_back(name);
        return;
    }
    // Tested before path_text so that a wrong argument gives a message naming its type: the number
    // 5 is refused with "not as int".
    if (!py::isinstance<py::str>(source) && !py::hasattr(source, "__fspath__")) {
        throw py::type_error("a dump is given as a path or as bytes, not as " +
                             std::string(py::str(py::type::of(source).attr("__name__"))));
    }
    o.inputs.push_back(path_text(source));
}

// Limits from a file or from the mapping a file holds: ValueError names the key.
lot::limit_set read_limits(const py::handle &limits)
{
    try {
        if (py::isinstance<py::dict>(limits)) {
            // The mapping is turned into JSON text and parsed again, so it ends in the same kind
            // of value that a limits file holds.
            const std::string text = py::str(py::module_::import("json").attr("dumps")(limits));
            return lot::parse_limits(nlohmann::json::parse(text));
        }
        return lot::read_limits(path_text(limits));
    } catch (const cli::input_error &e) {
        // A cause means that the system refused the file, which becomes an OSError; without one
        // the content was at fault, which becomes a ValueError.
        if (e.cause != 0) {
            raise_input_error(path_text(limits), e.what(), e.cause);
        }
        throw py::value_error(e.what());
    }
}

call_options options_of(const py::handle &source, const py::object &library,
                        const py::object &device_root, bool sequence, const py::object &arm_host)
{
    call_options o;
    // These must be told apart before the loop below, because str and bytes are iterable
    // themselves: a path would fall into its letters and a bytes object into numbers.
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__") ||
        py::isinstance<py::bytes>(source)) {
        add_source(source, o);
    } else {
        for (const py::handle item : source) {
            add_source(item, o);
        }
    }
    // None picks the library beside the module, while the other two options become empty strings
    // when they are not given.
    o.library = library.is_none() ? module_library() : path_text(library);
    o.device_root = device_root.is_none() ? std::string() : path_text(device_root);
    o.arm_host = arm_host.is_none() ? std::string() : path_text(arm_host);
    o.sequence = sequence;
    return o;
}

// ---------------------------------------------------------------------------
// One run of the pipeline for a call, each taken dump handed to take.
class call_run final : public sweep::dump_receiver {
  public:
    explicit call_run(const call_options &o)
    {
        cli::run_options &r = request_.options;
        r.inputs = o.inputs;
        r.dumps_in_memory = o.in_memory;
        r.library = o.library;
        r.arm_host = o.arm_host;
        r.device_root = o.device_root;
        r.sequence = o.sequence;
        r.jobs = o.jobs;
        r.globs = o.globs;
        r.quiet = true;
        r.expand_patterns = o.patterns;
        r.say_input_errors = false;
        r.remove_root_on_signals = false;
        if (o.limits) {
            // This points into the caller's options and copies nothing, so o must stay alive and
            // in place until the run is over. With no limits the request's pointer is left as it
            // was.
            request_.limits = &*o.limits;
        }
        for (const sweep::sink &s : sinks::all()) {
            // Only the sink rows marked for the front end are switched on; their modified flag
            // carries the choice of a full record.
            if (std::strcmp(s.commands, sinks::FRONT_END) == 0) {
                request_.sinks.push_back(
                    {.row = &s, .path = {}, .on = true, .modified = o.full, .setting = {}});
            }
        }
        // The request now holds this object's address, so a call_run must not be moved or copied
        // once it is built.
        request_.receiver = this;
    }

    // Runs the request; what it threw is kept for the caller, who holds the lock again.
    void run(const std::function<void(taken_dump &&)> &take)
    {
        // Only a pointer to the caller's function is kept. That is enough because the function
        // outlives this call, and take() is needed only while sweep::run is working.
        take_ = &take;
        try {
            (void)sweep::run(request_);
        } catch (const stopped &) {
            // the reader went away
        } catch (...) {
            // Nothing may leave this function: in dump_stream it runs as a thread's body, where an
            // escaping exception would end the process. It cannot become a Python exception here
            // either, since the interpreter's lock is not held, so it is stored for
            // raise_run_error.
            error_ = std::current_exception();
        }
    }
    const std::exception_ptr &error() const { return error_; }

    // Thrown by the taker to stop the run early.
    struct stopped {};

  private:
    void take(const sweep::placed_dump &p) override
    {
        taken_dump t;
        take_placed(p, t);
        (*take_)(std::move(t));
    }

    sweep::request request_;
    const std::function<void(taken_dump &&)> *take_ = nullptr;
    std::exception_ptr error_;
};

// The dumps a list of taken inputs came to, or the exception the first input that could
// not be used stands for.
py::list dumps_of(std::vector<taken_dump> &taken, bool keep_input_errors)
{
    py::list out;
    for (taken_dump &t : taken) {
        // The check follows the order of the inputs, so the first unusable one decides the
        // exception. The dumps already put in the list are then discarded with it.
        if (!keep_input_errors && !t.input_error.empty()) {
            raise_input_error(t.path, t.input_error, t.input_error_cause);
        }
        out.append(py::cast(std::make_shared<dump>(std::move(t))));
    }
    return out;
}

py::object judge_all(const call_options &o, bool one)
{
    std::vector<taken_dump> taken;
    call_run run(o);
    {
        // The lock is released for this block alone. The callback only moves C++ values, so it
        // touches no Python object; the code after the block, which does, has the lock again.
        const py::gil_scoped_release unlocked;
        run.run([&](taken_dump &&t) { taken.push_back(std::move(t)); });
    }
    // A run that failed as a whole is reported before any single input's error, and what it had
    // already taken is dropped.
    if (run.error()) {
        raise_run_error(run.error());
    }
    py::list dumps = dumps_of(taken, o.keep_input_errors);
    // A single source comes back as the dump itself, without its list.
    if (one) {
        return dumps[0];
    }
    return dumps;
}

// check()'s iterator: the run goes on in a thread of its own, some dumps ahead of the
// reader, who waits for each without the interpreter's lock.
class dump_stream {
  public:
    explicit dump_stream(call_options o) : options_(std::move(o)), run_(options_)
    {
        // The thread starts in the constructor's body, not among the initialisers, because the
        // mutex, the conditions, the queue and the flags are declared after worker_ and must exist
        // before the thread uses them.
        worker_ = std::thread([this] {
            run_.run([this](taken_dump &&t) {
                std::unique_lock<std::mutex> lock(mutex_);
                // The worker stops here once 256 dumps are waiting, which bounds the memory a slow
                // reader costs. closed_ is part of the condition so that a close also wakes a
                // worker facing a full queue.
                room_.wait(lock, [this] { return queue_.size() < QUEUED_DUMPS_MAX || closed_; });
                if (closed_) {
                    // The exception unwinds through the pipeline to call_run::run, which swallows
                    // it, so a closed stream counts as ended and not as failed.
                    throw call_run::stopped{};
                }
                queue_.push_back(std::move(t));
                ready_.notify_one();
            });
            // run() lets no exception out, so this point is reached after success, failure and an
            // early stop alike. Setting the flag under the mutex keeps a reader from missing it
            // between its test and its wait.
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            ready_.notify_one();
        });
    }
    // join throws only for a thread that is not joinable, which close() asks first.
    // NOLINTNEXTLINE(bugprone-exception-escape)
    ~dump_stream() { close(); }
    dump_stream(const dump_stream &) = delete;
    dump_stream &operator=(const dump_stream &) = delete;

    py::object next()
    {
        std::optional<taken_dump> t;
        {
            // The order of these two matters: the mutex is taken after the interpreter's lock is
            // released, and on leaving the block it is unlocked before that lock is taken back. A
            // reader therefore never waits for the interpreter while it holds the mutex.
            const py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return !queue_.empty() || ended_; });
            // The queue is looked at before the end flag counts, so dumps that were queued when
            // the run ended are still delivered, and an error of the run comes after them.
            if (!queue_.empty()) {
                t = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
        }
        if (!t) {
            // An empty queue here means that the run has ended. Joining first makes sure that the
            // worker is done with run_ before its error is read.
            close();
            if (run_.error() && !reported_) {
                // The run's error is raised once; further calls give StopIteration, as Python
                // expects of an exhausted iterator.
                reported_ = true;
                raise_run_error(run_.error());
            }
            throw py::stop_iteration();
        }
        if (!options_.keep_input_errors && !t->input_error.empty()) {
            // The run is stopped before raising, so that no worker goes on in the background after
            // the loop has failed.
            close();
            raise_input_error(t->path, t->input_error, t->input_error_cause);
        }
        return py::cast(std::make_shared<dump>(std::move(*t)));
    }

    // Stops the run where it is and waits for its thread.
    void close()
    {
        // This makes repeated calls harmless: next(), Python's close() and the destructor may each
        // come here, and after the first join there is nothing left to do.
        if (!worker_.joinable()) {
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The flag is changed under the mutex so that a worker between its test and its wait
            // cannot miss the wake-up. The worker notices it when it next hands over a dump, so
            // the join below lasts until then or until the run ends.
            closed_ = true;
            room_.notify_one();
        }
        // Joining can take as long as the dump being judged, so other Python threads may run
        // meanwhile. The mutex is already free, which the worker needs in order to finish.
        const py::gil_scoped_release unlocked;
        worker_.join();
    }

  private:
    // Declared before run_ on purpose: members are built in this order, and run_ is built from
    // options_ and keeps a pointer to its limits.
    call_options options_;
    call_run run_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<taken_dump> queue_;
    bool ended_ = false;
    bool closed_ = false;
    bool reported_ = false;
};

// ---------------------------------------------------------------------------
// A Dump's parts as Python values.

py::object optional_text(const std::optional<std::string> &v)
{
    return v ? py::object(py::str(*v)) : py::object(py::none());
}

py::object field_value(const hostemu::field_value &v)
{
    switch (v.type) {
    // All four integer kinds are read from the same member, whatever their width or sign.
    case hostemu::field_type::u8:
    case hostemu::field_type::u16:
    case hostemu::field_type::s16:
    case hostemu::field_type::integer:
        return py::int_(v.integer);
    case hostemu::field_type::f32:
        // Widening a float to a double is exact, so Python sees the stored value with no further
        // rounding.
        return py::float_(static_cast<double>(v.single));
    case hostemu::field_type::text:
        return py::str(v.text.data());
    case hostemu::field_type::boolean:
        return py::bool_(v.yes);
    case hostemu::field_type::none:
        break;
    }
    return py::none();
}

const std::vector<py::object> &value_columns()
{
    // The column names are made once and then serve as keys for every values dict. The vector is
    // never deleted: destroying it at process exit would drop Python references after the
    // interpreter may have shut down.
    static const std::vector<py::object> *columns = [] {
        auto *out = new std::vector<py::object>(); // lives as long as the interpreter
        for (const std::string &c : lot::csv_value_columns()) {
            out->push_back(py::str(c));
        }
        return out;
    }();
    return *columns;
}

py::dict values_of(const dump &d)
{
    std::vector<lot::csv_value> values;
    lot::csv_values(d.record().judged, values);
    // Values and columns are matched by index alone, so csv_values and csv_value_columns must
    // agree in number and order. Adding a field to one requires adding it to the other at the same
    // place.
    const std::vector<py::object> &columns = value_columns();
    py::dict out;
    for (size_t i = 0; i < values.size(); ++i) {
        // A value takes one of three ways: None when it is not present, a plain float when it is a
        // figure, and otherwise the type that its field has.
        const lot::csv_value &v = values[i];
        out[columns[i]] = !v.present ? py::object(py::none())
                          : v.figure ? py::object(py::float_(v.number))
                                     : field_value(v.value);
    }
    return out;
}

// A JSON value as Python takes it; a float object ({"bits", "value"}) as the float its
// bits hold, its rounded text left out.
// NOLINTNEXTLINE(misc-no-recursion): as deep as the dump's JSON object nests, a few levels
py::object python_of(const nlohmann::json &v)
{
    switch (v.type()) {
    case nlohmann::json::value_t::object: {
        // The tests are ordered so that "bits" is read only once it is known to be there, since
        // looking up an absent key in a const object is not allowed. An object with a third
        // member, or with bits that are no string, is treated as a plain dict.
        if (v.size() == 2 && v.contains("bits") && v.contains("value") && v["bits"].is_string()) {
            // The text is read as hexadecimal, with or without a leading 0x, and its bit pattern
            // is copied into a float: 3f800000 becomes exactly 1.0.
            const uint32_t bits =
                static_cast<uint32_t>(std::stoul(v["bits"].get<std::string>(), nullptr, 16));
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            return py::float_(static_cast<double>(f));
        }
        py::dict out;
        for (const auto &[key, member] : v.items()) {
            out[py::str(key)] = python_of(member);
        }
        return out;
    }
    case nlohmann::json::value_t::array: {
        py::list out;
        for (const nlohmann::json &e : v) {
            out.append(python_of(e));
        }
        return out;
    }
    case nlohmann::json::value_t::string:
        return py::str(v.get<std::string>());
    case nlohmann::json::value_t::boolean:
        return py::bool_(v.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return py::int_(v.get<int64_t>());
    // Unsigned numbers have a case of their own because those from 2^63 up would not fit the
    // int64_t used above.
    case nlohmann::json::value_t::number_unsigned:
        return py::int_(v.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
        return py::float_(v.get<double>());
    default:
        break;
    }
    // JSON null ends here, as does any kind of value without a case above.
    return py::none();
}

bool block_valid(const dump &d, const hostemu::block_layout &b)
{
    // This reads the outcome and not the full record. Callers test judged() first, because an
    // input that failed has only a default outcome.
    return d.taken().outcome.verdicts[hostemu::block_index(b)] == hostemu::block_verdict::valid;
}

// A numpy array of the record's own elements, copied out of it.
template <typename T> py::array_t<T> record_array(const T *first, std::vector<py::ssize_t> shape)
{
    // The number of bytes copied follows from the shape, so first must point at that many
    // elements: 48 values of int16 make 96 bytes. The array owns its copy and can outlive the
    // dump.
    py::array_t<T> out(shape);
    std::memcpy(out.mutable_data(), first, static_cast<size_t>(out.size()) * sizeof(T));
    return out;
}

py::object lens_shading_of(const dump &d)
{
    // judged() comes first because block_valid has no real verdict for an input that could not be
    // used, and there would be no record to read below.
    if (!d.judged() || !block_valid(d, hostemu::lens_shading_block())) {
        return py::none();
    }
    const lsc_table &t = d.record().run.record->lsc_tables[0];
    py::array_t<float> out({py::ssize_t{hostemu::LSC_CHANNEL_COUNT}, py::ssize_t{LSC_MESH_ROWS},
                            py::ssize_t{LSC_MESH_COLS}});
    float *to = out.mutable_data();
    // The order of this list is the order along the array's first axis. std::copy returns the end
    // of what it wrote, so each channel starts where the one before stopped: with a 13 by 17 mesh,
    // Gr begins at element 221.
    for (const float *channel : {t.r_gain, t.gr_gain, t.gb_gain, t.b_gain}) {
        to = std::copy(channel, channel + LSC_MESH_COUNT, to);
    }
    return out;
}

py::object pdaf_gain_of(const dump &d)
{
    if (!d.judged() || !block_valid(d, hostemu::pdaf_block())) {
        return py::none();
    }
    const calibration_record &r = *d.record().run.record;
    py::array_t<uint16_t> out(
        {py::ssize_t{2}, py::ssize_t{LSC_MESH_ROWS}, py::ssize_t{LSC_MESH_COLS}});
    // The left map fills the first half of the array, and the returned position is where the right
    // map begins.
    uint16_t *to = std::copy(r.Left_GainMap, r.Left_GainMap + LSC_MESH_COUNT, out.mutable_data());
    std::copy(r.Right_GainMap, r.Right_GainMap + LSC_MESH_COUNT, to);
    return out;
}

py::object pdccc_of(const dump &d)
{
    // The coefficients have no verdict of their own here; they are given out only when the PDAF
    // block is valid.
    if (!d.judged() || !block_valid(d, hostemu::pdaf_block())) {
        return py::none();
    }
    const calibration_record &r = *d.record().run.record;
    return record_array(r.pdccc_coeff, {py::ssize_t{PDCCC_COEFF_COUNT}});
}

py::object broken_rules_of(const dump &d)
{
    const std::optional<std::string> &limits = d.taken().outcome.limits_json;
    // No limits gives None, while limits that were all kept give an empty list, so a caller can
    // tell "not checked" from "nothing broken".
    if (!limits) {
        return py::none();
    }
    // The class belongs to the Python package and is looked up when the property is read, not when
    // this module is loaded.
    const py::object broken_rule = py::module_::import("zorbel_otp").attr("BrokenRule");
    py::list out;
    const nlohmann::json outcome = nlohmann::json::parse(*limits);
    for (const nlohmann::json &b : outcome["broken_rules"]) {
        out.append(broken_rule(python_of(b["rule"]), python_of(b["value"]), python_of(b["limit"]),
                               python_of(b["text"])));
    }
    return out;
}

const dump &judged_only(const dump &d)
{
    // Getters that need the full record pass through here, so that an input error becomes a
    // ValueError with its path and reason instead of a read of an empty record.
    if (!d.judged()) {
        throw py::value_error(d.taken().path + ": not judged: " + d.taken().input_error);
    }
    return d;
}

// The CSV's row as typed values, in its columns' order (_csv_columns): the values, then
// each block's verdict, the mask, the status and the limits; an input that could not be
// used has its path and the reason.
py::list csv_row_of(const dump &d)
{
    py::list row;
    // This count must match what the judged branch appends after the values: one cell for each
    // block and then four more. A column added there has to be counted here too, or the two kinds
    // of row differ in length.
    const size_t tail = hostemu::BLOCK_COUNT + 4; // verdicts, mask, published, limits, rules
    row.append(py::str(d.taken().path));
    if (!d.judged()) {
        // The additional 1 stands for the dump's size, which the judged branch puts right after
        // the path. The reason then lands in the same last column that a judged row leaves as
        // None.
        for (size_t i = 0; i < 1 + value_columns().size() + tail; ++i) {
            row.append(py::none());
        }
        row.append(py::str(d.taken().input_error));
        return row;
    }
    row.append(py::int_(d.record().dump.bytes.size()));
    const py::dict values = values_of(d);
    // The dict is read back through the column list, so the row's order comes from the columns and
    // not from the dict.
    for (const py::object &c : value_columns()) {
        row.append(values[c]);
    }
    const sinks::record_outcome &o = d.taken().outcome;
    for (const hostemu::block_verdict v : o.verdicts) {
        row.append(py::str(hostemu::verdict_name(v)));
    }
    // A mask of 0 is a published value and stays 0; None is kept for a run that published no mask.
    row.append(o.error_mask ? py::object(py::int_(*o.error_mask)) : py::object(py::none()));
    row.append(optional_text(o.published));
    if (!o.limits_json) {
        row.append(py::none());
        row.append(py::none());
    } else {
        std::string texts;
        const nlohmann::json outcome = nlohmann::json::parse(*o.limits_json);
        for (const nlohmann::json &b : outcome["broken_rules"]) {
            // The separator goes in front of every text but the first, so two broken rules give
            // "first; second" and none gives an empty string.
            texts += (texts.empty() ? "" : "; ") + b["text"].get<std::string>();
        }
        // The verdict is read without a test of its own: it relies on passed being set whenever
        // limits_json is.
        row.append(py::str(*o.passed ? "pass" : "fail"));
        row.append(py::str(texts));
    }
    row.append(py::none());
    return row;
}

} // namespace

PYBIND11_MODULE(_zorbel_otp, m)
{
    m.doc() = "The binding over zorbel-otp's pipeline; see the package zorbel_otp.";
    // Being static, this object keeps the exception type alive, and g_library_error below merely
    // borrows its pointer for raise_run_error.
    static py::exception<std::runtime_error> library_error(m, "LibraryError", PyExc_Exception);
    g_library_error = library_error.ptr();
    // Shown as the package's own in help() and in tracebacks.
    library_error.attr("__module__") = "zorbel_otp";

    // The holder is a shared_ptr to match the make_shared calls in dumps_of and dump_stream::next;
    // the two have to be changed together.
    py::class_<dump, std::shared_ptr<dump>>(m, "Dump", R"(One dump as the real library judged it.

Made by inspect() and check(), never by hand. The status, mask and block verdicts come
from the run; values, the meshes, the PDCCC, the export, the log lines and to_dict()
are read from the run's kept record when first asked.)")
        .def_property_readonly(
            "path", [](const dump &d) { return d.taken().path; },
            "The dump's path, or <bytes N> for the N-th input given as bytes.")
        .def_property_readonly(
            "input_error",
            [](const dump &d) {
                return d.judged() ? py::object(py::none())
                                  : py::object(py::str(d.taken().input_error));
            },
            "Why the input could not be used (kept with errors='keep'); None when judged.")
        .def_property_readonly(
            "status", [](const dump &d) { return optional_text(d.taken().outcome.published); },
            "What the run published: 'ok', 'fail', or None when it published nothing.")
        .def_property_readonly(
            "mask",
            [](const dump &d) {
                const std::optional<uint32_t> &m = d.taken().outcome.error_mask;
                return m ? py::object(py::int_(*m)) : py::object(py::none());
            },
            "The error mask as published (0 with 'ok'); None when nothing was published.")
        .def_property_readonly(
            "blocks",
            [](const dump &d) {
                py::dict out;
                // An unusable input gives an empty dict, so looping over the blocks needs no
                // special case in Python.
                if (!d.judged()) {
                    return out;
                }
                for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
                    // The same index serves the block table and the verdicts, so both must keep
                    // the same order.
                    out[py::str(hostemu::BLOCKS[i].key)] =
                        py::str(hostemu::verdict_name(d.taken().outcome.verdicts[i]));
                }
                return out;
            },
            "Each block's verdict by its key: 'valid', 'empty', 'corrupt', 'not in the dump'.")
        .def_property_readonly(
            "passed",
            [](const dump &d) {
                const std::optional<bool> &p = d.taken().outcome.passed;
                return p ? py::object(py::bool_(*p)) : py::object(py::none());
            },
            "With limits: published 'ok' and broke no rule; None without limits.")
        .def_property_readonly("broken_rules", &broken_rules_of,
                               "With limits: the rules broken, in the order they are checked; "
                               "None without limits.")
        .def_property_readonly(
            "values", [](const dump &d) { return values_of(judged_only(d)); },
            "Every decoded field the CSV shows, by its CSV column, as int, float or str; a "
            "mesh as its figures; None for the fields of a block that is not valid.")
        .def_property_readonly("lens_shading", &lens_shading_of,
                               "The record's lens-shading gains, float32 of shape (4, 13, 17): "
                               "R, Gr, Gb, B; None unless the block is valid.")
        .def_property_readonly("pdaf_gain", &pdaf_gain_of,
                               "The record's PDAF gain maps, uint16 of shape (2, 13, 17): left, "
                               "right; None unless the block is valid.")
        .def_property_readonly("pdccc", &pdccc_of,
                               "The record's 48 PDCCC coefficients, int16; None unless the PDAF "
                               "block is valid.")
        .def_property_readonly(
            "export",
            [](const dump &d) {
                const auto &e = judged_only(d).record().run.exported;
                if (!e) {
                    return py::object(py::none());
                }
                return py::object(
                    py::bytes(reinterpret_cast<const char *>(e->bytes.data()), e->bytes.size()));
            },
            "The export file's bytes after a run that opened it; None when it did not.")
        .def_property_readonly(
            "log",
            [](const dump &d) {
                const run::result &r = judged_only(d).record().run;
                // An empty list would say that the library logged nothing; None says that its
                // lines were not kept.
                if (!r.log_kept) {
                    return py::object(py::none());
                }
                py::list out;
                for (const run::log_entry &e : r.log) {
                    out.append(py::make_tuple(e.prio, e.tag, e.text));
                }
                return py::object(out);
            },
            "The library's log lines as (priority, tag, text); None where they were not kept "
            "(check() without full=True).")
        .def_property_readonly(
            "properties",
            [](const dump &d) {
                py::list out;
                for (const auto &[name, value] : judged_only(d).record().run.properties_set) {
                    out.append(py::make_tuple(name, value));
                }
                return out;
            },
            "Every property the run set, in order, as (name, value).")
        .def(
            "to_dict",
            [](const dump &d) {
                // The tool's own JSON writer makes the text, which is then parsed back, so the
                // dict follows the tool's output without a second list of fields here.
                const std::string text =
                    sinks::record_json(judged_only(d).record(), d.taken().device);
                return python_of(nlohmann::json::parse(text));
            },
            "The dump's JSON object as the tool writes it (inspect --json's element; check's "
            "JSON line), each float object as the float its bits hold.")
        .def("_csv_row", &csv_row_of)
        .def("__repr__", [](const dump &d) {
            // An input error is tested first because such a dump has no published status, and
            // would otherwise read as "nothing published".
            const std::string what = !d.judged()                   ? "input error"
                                     : d.taken().outcome.published ? *d.taken().outcome.published
                                                                   : "nothing published";
            return "<zorbel_otp.Dump " + d.taken().path + ": " + what + ">";
        });

    py::class_<dump_stream>(m, "DumpStream",
                            "check()'s iterator of Dumps, in the order of the inputs.")
        // The iterator is its own, handed back as the object it is: not const.
        // cppcheck-suppress constParameter
        .def("__iter__", [](dump_stream &s) -> dump_stream & { return s; })
        .def("__next__", &dump_stream::next)
        .def("close", &dump_stream::close, "Stops the run where it is.");

    m.def(
        "inspect",
        [](const py::object &source, const py::object &library, const py::object &device_root,
           bool sequence, const py::object &arm_host, const std::string &errors) {
            // The number of jobs is not set here and keeps its default of 1.
            call_options o = options_of(source, library, device_root, sequence, arm_host);
            o.full = true;
            // Only the exact word "keep" changes the behaviour; any other text acts like "raise"
            // at this point.
            o.keep_input_errors = errors == "keep";
            // One path or one bytes gives one Dump; a folder, as a list, its files.
            const bool one =
                py::isinstance<py::bytes>(source) ||
                ((py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) &&
                 !std::filesystem::is_directory(o.inputs.front()));
            return judge_all(o, one);
        },
        py::arg("source"), py::kw_only(), py::arg("library") = py::none(),
        py::arg("device_root") = py::none(), py::arg("sequence") = false,
        py::arg("arm_host") = py::none(), py::arg("errors") = "raise",
        R"(Judges dumps through the real library, as zorbel-otp inspect does.

source: a path, bytes (a dump held in memory, named <bytes N> by its place), or a
list of either; a path that is a folder is walked as the tool walks it. Returns a
Dump, or a list of Dumps in the order of the inputs, each with its log lines and its
full JSON (to_dict() equals the element of inspect --json).

library: another build of the library (a 32-bit ARM one runs under qemu-arm, its
host found beside it or named by arm_host); device_root: a folder kept as the
device's storage from call to call (default: a temporary one per call); sequence:
every dump through one library in turn, each seeing what the ones before left.
errors='keep' gives a Dump with input_error for an input that cannot be used
instead of raising FileNotFoundError, PermissionError or OSError.)");

    m.def(
        "check",
        [](const py::object &paths, const py::object &limits, const py::object &jobs,
           const py::object &library, const py::object &device_root, bool sequence,
           const py::object &arm_host, bool full, const std::vector<std::string> &glob,
           const std::string &errors) {
            call_options o = options_of(paths, library, device_root, sequence, arm_host);
            o.patterns = true;
            o.globs = glob;
            o.full = full;
            // None becomes 0, which leaves the number of workers to the pipeline. A value that
            // does not convert to size_t, such as -1, fails here, before any thread is started.
            o.jobs = jobs.is_none() ? 0 : jobs.cast<size_t>();
            o.keep_input_errors = errors == "keep";
            if (!limits.is_none()) {
                // The limits are read before the stream is made, so a bad limits file raises from
                // check() itself and not from the first step of the loop.
                o.limits = read_limits(limits);
            }
            // The stream is built in place on the heap because it can be neither copied nor moved.
            // The options are moved into it before its run takes their address, so the pointer to
            // the limits stays valid.
            return std::make_unique<dump_stream>(std::move(o));
        },
        py::arg("paths"), py::kw_only(), py::arg("limits"), py::arg("jobs") = py::none(),
        py::arg("library") = py::none(), py::arg("device_root") = py::none(),
        py::arg("sequence") = false, py::arg("arm_host") = py::none(), py::arg("full") = false,
        py::arg("glob") = std::vector<std::string>{}, py::arg("errors") = "raise",
        R"(Checks a lot against a limits file, as zorbel-otp check does: an iterator of Dumps.

paths: files, folders and glob patterns, as on the command line (a pattern expanded
as a shell expands it, folders walked in sorted order; glob= keeps the names a
folder's walk takes). limits: a limits file's path, or the mapping such a file
holds (None: no rules, passed is None). Each Dump has passed and broken_rules. jobs:
worker processes, as --jobs (default: as many as the cores, one for every 64
dumps). full=True also keeps the log lines, and to_dict() then holds every cell as
check --jsonl-full does; else to_dict() equals the line of check --jsonl. The run
goes on in a thread of its own, some dumps ahead of the loop; close() or leaving the
loop stops it. library, device_root, sequence, arm_host and errors as for inspect().)");

    m.def("_csv_columns", [] {
        std::string header = lot::csv_header();
        header.resize(header.size() - 2); // "\r\n"
        std::vector<std::string> out;
        // The bound includes the header's length so that an empty last column would still be
        // listed. For "a,b" the starts are 0 and 2; the next would be 4, past the length of 3, and
        // the loop ends.
        for (size_t at = 0; at <= header.size();) {
            // After the last comma find gives npos, which min cuts down to the header's end. The
            // split knows no quoting, so a column name must not contain a comma.
            const size_t comma = std::min(header.find(',', at), header.size());
            out.push_back(header.substr(at, comma - at));
            at = comma + 1;
        }
        return out;
    });
}
