// The outputs of a run of dumps, in one constant table: each row names the option that
// turns it on, the commands that take it, and begins its writer. A new output is one
// writer and one row.
#ifndef ZORBEL_OTP_SINKS_SINKS_H
#define ZORBEL_OTP_SINKS_SINKS_H

#include <memory>
#include <span>

#include "lot/limits.h"
#include "sweep/sink.h"

namespace sinks {

// In the order of the help, and of the check that one output takes standard output.
std::span<const sweep::sink> all();

std::unique_ptr<sweep::sink_writer> begin_json_document(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_csv(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_json_lines(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_inspect_page(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_lot_page(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_reports(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_verdict_lines(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_history(const sweep::sink_start &s);
std::unique_ptr<sweep::sink_writer> begin_records(const sweep::sink_start &s);

// The name under which the sink table offers a front end of the pipeline its own sink
// (its "command"): the records sink, whose dumps go to the request's receiver.
constexpr const char FRONT_END[] = "front-end";

// The lot's page, the limits drawn where there are any (nullptr: none).
std::unique_ptr<sweep::sink_writer> begin_lot_page_with(const sweep::sink_start &s,
                                                        const lot::limit_set *limits);

} // namespace sinks

#endif
