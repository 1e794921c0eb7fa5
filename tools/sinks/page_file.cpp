// A page's file: written at the close, put in place at the commit.
#include "sinks/page_file.h"

#include "files/path_text.h"

namespace sinks {

void page_file::write(const std::string &html, std::string &told)
{
    file_.emplace(path_);
    file_->write(html);
    file_->finish();
    told += "HTML page: " + files::shown_name(path_) + "\n";
}

void page_file::commit()
{
    if (file_) {
        file_->commit();
    }
}

} // namespace sinks
