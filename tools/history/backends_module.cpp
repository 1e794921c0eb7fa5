// The module's one exported function: the table of what it holds.
#include "history/backends.h"

namespace {

constexpr history::backends TABLE = {
    .open_sqlite_to_read = history::sqlite_connection_to_read,
    .open_sqlite_to_write = history::sqlite_connection_to_write,
    .open_postgresql = history::postgresql_connection_to,
    .digest_of = history::sha256_of,
    .digest_of_file = history::sha256_of_file,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const history::backends *zorbel_history_backends()
{
    return &TABLE;
}
