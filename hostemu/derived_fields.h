// The computations of the field table's derived fields, each from the bytes lent to the
// library and the record it filled: the dates from the module-info bytes, the
// white-balance entries and the lens-shading tables compared, the auto-focus stroke.
#ifndef ZORBEL_HOSTEMU_DERIVED_FIELDS_H
#define ZORBEL_HOSTEMU_DERIVED_FIELDS_H

#include "reference_fields.h"

namespace hostemu::derived {

field_value made_date(const dump_sources &s);
field_value logged_date(const dump_sources &s);
field_value r_gr_entries_equal(const dump_sources &s);
field_value b_gb_entries_equal(const dump_sources &s);
field_value lsc_tables_identical(const dump_sources &s);
field_value af_stroke(const dump_sources &s);

} // namespace hostemu::derived

#endif
