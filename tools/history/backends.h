// What a history needs of the libraries behind it (libsqlite3, libpq, libcrypto), kept
// in a module of its own that is loaded the first time a history is opened or a digest
// taken. Linked into the tool, those libraries and the ones they load (Kerberos, LDAP,
// GnuTLS among them) would cost every command, a history or not, milliseconds of
// start-up in the loader and their constructors.
#ifndef ZORBEL_OTP_HISTORY_BACKENDS_H
#define ZORBEL_OTP_HISTORY_BACKENDS_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "history/digest.h"
#include "history/store.h"

namespace history {

// The module's file, found as the tool's libraries are (its run path), and the one
// function it exports, which hands over the table.
constexpr char BACKENDS_FILE[] = "libzorbel_otp_history_backends.so";
constexpr char BACKENDS_ENTRY[] = "zorbel_history_backends";

struct backends {
    std::unique_ptr<connection> (*open_sqlite_to_read)(const std::string &path);
    std::unique_ptr<connection> (*open_sqlite_to_write)(const std::string &path);
    std::unique_ptr<connection> (*open_postgresql)(const std::string &address);
    digest (*digest_of)(std::span<const uint8_t> bytes);
    digest (*digest_of_file)(const std::string &path);
};

// The module's table, the module loaded on the first call; cli::input_error when it
// cannot be loaded, with the loader's reason.
const backends &loaded_backends();

// The module's own: what its table points at.
std::unique_ptr<connection> sqlite_connection_to_read(const std::string &path);
std::unique_ptr<connection> sqlite_connection_to_write(const std::string &path);
std::unique_ptr<connection> postgresql_connection_to(const std::string &address);
digest sha256_of(std::span<const uint8_t> bytes);
digest sha256_of_file(const std::string &path);

} // namespace history

#endif
