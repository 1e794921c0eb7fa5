// Reading back the log and property stand-ins.
#include "captures.h"

#include <regex>

#include "log_stub.h"
#include "property_stub.h"

namespace fixture {
namespace {

// "<SENSOR><ERROR> name: 12: ..." or "name:12,..."
const std::regex SENSOR_FORM(R"(^<SENSOR><ERROR> (\w+): (-?\d+): )");
// Tried only after SENSOR_FORM fails. Both forms capture the name as group 1 and the line number
// as group 2, so callers read either match the same way.
const std::regex SHORT_FORM(R"(^(\w+):(-?\d+),)");

// Only the number changes: "print_matrix:12,x" becomes "print_matrix:#,x". Text in neither form
// comes back as it is.
std::string normalised(const std::string &text)
{
    std::smatch m;
    if (std::regex_search(text, m, SENSOR_FORM)) {
        return "<SENSOR><ERROR> " + m[1].str() + ": #: " + m.suffix().str();
    }
    if (std::regex_search(text, m, SHORT_FORM)) {
        return m[1].str() + ":#," + m.suffix().str();
    }
    return text;
}

} // namespace

void start_capture()
{
    log_stub_set_mode(LOG_STUB_CAPTURE);
    property_stub_clear();
}

std::vector<log_line> captured_lines()
{
    std::vector<log_line> out;
    for (size_t i = 0; i < log_stub_count(); ++i) {
        const log_stub_record *e = log_stub_entry(i);
        // An empty function and line -1 stay in place when the text matches neither form.
        log_line l{e->prio, e->tag, e->fmt, e->text, "", -1};
        std::smatch m;
        if (std::regex_search(l.text, m, SENSOR_FORM) || std::regex_search(l.text, m, SHORT_FORM)) {
            l.function = m[1].str();
            l.line = std::stoi(m[2].str());
        }
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> texts(const std::vector<log_line> &lines)
{
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const log_line &l : lines) {
        out.push_back(normalised(l.text));
    }
    return out;
}

std::vector<std::string> captured_texts()
{
    return texts(captured_lines());
}

// Helper lines count only once the function's own line has been met. With lines from A, checksum,
// A, B, A, asking for A gives the first three.
std::vector<std::string> step_texts(const std::string &function)
{
    std::vector<log_line> step;
    bool inside = false;
    for (const log_line &l : captured_lines()) {
        const bool helper = l.function == "s5k3l8_vorn_checksum" || l.function == "print_matrix";
        if (l.function == function || (inside && helper)) {
            inside = true;
            step.push_back(l);
        } else if (inside) {
            // The first foreign line ends the step, so a later run of the same function is left
            // out.
            break;
        }
    }
    return texts(step);
}

std::vector<property> captured_properties()
{
    std::vector<property> out;
    for (size_t i = 0; i < property_stub_count(); ++i) {
        const property_stub_record *e = property_stub_entry(i);
        // Both strings are copied, so the result outlives the next start_capture.
        out.emplace_back(e->name, e->value);
    }
    return out;
}

} // namespace fixture
