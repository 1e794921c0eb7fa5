// A page's file, as the page sinks write it: whole when the run closes (the page is made
// from every dump), put in place when the run commits.
#ifndef ZORBEL_OTP_SINKS_PAGE_FILE_H
#define ZORBEL_OTP_SINKS_PAGE_FILE_H

#include <optional>
#include <string>
#include <utility>

#include "files/output.h"

namespace sinks {

class page_file {
  public:
    explicit page_file(std::string path) : path_(std::move(path)) {}

    // Writes the page and tells where.
    void write(const std::string &html, std::string &told);
    // Puts what write wrote in place; nothing before it.
    void commit();

  private:
    std::string path_;
    std::optional<files::output_file> file_;
};

} // namespace sinks

#endif
