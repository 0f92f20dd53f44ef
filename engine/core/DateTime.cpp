/*
 * Converts between calendar dates and a count of 100-nanosecond ticks. Building a date turns it
 * into a day number and adds the clock time; the date getters divide the ticks back into days and
 * run the inverse conversion on each call. Current time is the system clock moved from the Unix
 * epoch to year 1.
 */
#include "engine/core/DateTime.h"

#include <chrono>
#include <ctime>

namespace engine {

namespace {

// Days from 0001-01-01 to the given date (Howard Hinnant's civil-day arithmetic, shifted).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so a leap day falls at the end and shifts no later month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 and doe 135080 give 719468, so the result is 719162.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 719162;  // 1970 days -> 0001 days
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    std::int64_t z = days - 719162 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The last term keeps the final day of an era in it: doe 146096 gives 145999 / 365 = 399, not
    // 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr std::int64_t kTicksPerDay = 86400 * DateTime::kTicksPerSecond;

}  // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
    std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return {days * kTicksPerDay + ((hour * 60LL + minute) * 60 + second) * kTicksPerSecond};
}

DateTime DateTime::UtcNow() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return {kUnixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100};
}

DateTime DateTime::Now() {
    DateTime utc = UtcNow();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is in seconds east of UTC and includes daylight saving time in force.
    return {utc.ticks + static_cast<std::int64_t>(local.tm_gmtoff) * kTicksPerSecond};
}

int DateTime::year() const {
    int y, m, d;
    CivilFromDays(ticks / kTicksPerDay, y, m, d);
    return y;
}

int DateTime::month() const {
    int y, m, d;
    CivilFromDays(ticks / kTicksPerDay, y, m, d);
    return m;
}

int DateTime::day() const {
    int y, m, d;
    CivilFromDays(ticks / kTicksPerDay, y, m, d);
    return d;
}

}  // namespace engine
