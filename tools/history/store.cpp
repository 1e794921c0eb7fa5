// What every connection shares, and the connections opened through the module that
// holds the databases' libraries.
#include "history/store.h"

#include "history/backends.h"

namespace history {

std::unique_ptr<connection> open_sqlite_to_read(const std::string &path)
{
    return loaded_backends().open_sqlite_to_read(path);
}

std::unique_ptr<connection> open_sqlite_to_write(const std::string &path)
{
    return loaded_backends().open_sqlite_to_write(path);
}

std::unique_ptr<connection> open_postgresql(const std::string &address)
{
    return loaded_backends().open_postgresql(address);
}

} // namespace history
