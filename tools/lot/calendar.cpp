// Month lengths and leap years.
#include "lot/calendar.h"

namespace lot {
namespace {

constexpr long MONTHS_IN_YEAR = 12;
constexpr long FEBRUARY = 2;
// Days of each month in a common year, January first.
constexpr long MONTH_DAYS[MONTHS_IN_YEAR] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap_year(long year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

bool date_exists(long year, long month, long day)
{
    if (month < 1 || month > MONTHS_IN_YEAR || day < 1) {
        return false;
    }
    const long last = MONTH_DAYS[month - 1] + (month == FEBRUARY && leap_year(year) ? 1 : 0);
    return day <= last;
}

} // namespace lot
