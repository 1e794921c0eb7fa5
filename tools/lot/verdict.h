// Why a module of a lot failed, in words: what it published, the rules it broke.
#ifndef ZORBEL_OTP_LOT_VERDICT_H
#define ZORBEL_OTP_LOT_VERDICT_H

#include <string>

#include "lot/entry.h"

namespace lot {

// "published fail, error mask 0x04; <rule> <value> (<limit>)"; the mask only
// with_mask; empty for a module that passed. Of a judged dump.
std::string failure_reasons(const entry &e, bool with_mask);

} // namespace lot

#endif
