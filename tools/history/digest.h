// The SHA-256 of a module's file, by which the history knows a module again whatever
// its name, and of a limits file; computed by libcrypto, which takes the processor's
// SHA instructions where it has them.
#ifndef ZORBEL_OTP_HISTORY_DIGEST_H
#define ZORBEL_OTP_HISTORY_DIGEST_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace history {

constexpr size_t DIGEST_SIZE = 32;
using digest = std::array<uint8_t, DIGEST_SIZE>;

digest digest_of(std::span<const uint8_t> bytes);
digest digest_of(std::string_view text);
// The digest of every byte of a file; cli::input_error names the file and the cause.
digest digest_of_file(const std::string &path);

// 64 hex digits, lower case.
std::string digest_text(const digest &d);
// The digest 64 hex digits (either case) give; nullopt for any other text.
std::optional<digest> digest_from_text(std::string_view text);

// The build id a library's ELF notes carry (hex), or, when it carries none,
// "sha256:" and the digest of the file; cli::input_error when it cannot be read.
std::string library_build_id(const std::string &path);

} // namespace history

#endif
