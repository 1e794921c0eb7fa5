// Dates of the Gregorian calendar, as a limits file gives them and as a module's date
// must be.
#ifndef ZORBEL_OTP_LOT_CALENDAR_H
#define ZORBEL_OTP_LOT_CALENDAR_H

namespace lot {

// True when the day exists: month 1..12, day 1 up to the month's last day (February
// has 29 days in years divisible by 4, except centuries not divisible by 400).
bool date_exists(long year, long month, long day);

} // namespace lot

#endif
