#pragma once
#include <cstdint>

#include "engine/Export.h"

namespace engine {

// A calendar date and clock time without a zone, counted in ticks of 100 nanoseconds from
// 0001-01-01 00:00:00 (proleptic Gregorian calendar), years 1 to 9999.
struct TOMEVA_API DateTime {
    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    static constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;  // 1970-01-01 00:00:00
    static constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;       // 9999-12-31 23:59:59.9999999

    std::int64_t ticks = 0;

    // Fields outside their ranges are not normalised; the caller passes a valid date.
    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static DateTime UtcNow();
    static DateTime Now();  // the local clock time

    int year() const;
    int month() const;
    int day() const;
    int hour() const { return static_cast<int>(ticks / (3600 * kTicksPerSecond) % 24); }
    int minute() const { return static_cast<int>(ticks / (60 * kTicksPerSecond) % 60); }
    int second() const { return static_cast<int>(ticks / kTicksPerSecond % 60); }

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace engine
