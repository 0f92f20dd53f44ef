#pragma once
#include <string>
#include <vector>

#include "engine/Export.h"

namespace engine {

// The symbols and patterns that number formatting and parsing read, after .NET's NumberFormatInfo.
// Invariant() is fixed; Current() is the device culture, a setting that the game may replace.
struct TOMEVA_API Culture {
    std::string name;
    std::string decimalSeparator = ".";
    std::string groupSeparator = ",";
    std::vector<int> groupSizes = {3};
    std::string negativeSign = "-";
    std::string positiveSign = "+";
    std::string percentSymbol = "%";
    std::string perMilleSymbol = "\xE2\x80\xB0";  // U+2030
    std::string nanSymbol = "NaN";
    std::string positiveInfinitySymbol = "Infinity";
    std::string negativeInfinitySymbol = "-Infinity";
    std::string currencySymbol = "\xC2\xA4";  // U+00A4, the invariant currency sign
    int numberDecimalDigits = 2;
    int percentDecimalDigits = 2;
    // .NET's patterns: positive 0 "n %", 1 "n%", 2 "%n", 3 "% n";
    // negative 0 "-n %", 1 "-n%", 2 "-%n", 3 "%-n", 4 "%n-", 5 "n-%", 6 "n%-", 7 "-% n",
    // 8 "n %-", 9 "% n-", 10 "% -n", 11 "n- %".
    int percentPositivePattern = 0;
    int percentNegativePattern = 0;
    // 0 "(n)", 1 "-n", 2 "- n", 3 "n-", 4 "n -".
    int numberNegativePattern = 1;

    // Point and comma, percent written "45.67 %" as .NET's invariant culture does.
    static const Culture& Invariant();
    // The device culture; by default the invariant symbols with the percent written "45.67%".
    static const Culture& Current();
    // Replaces the device culture (main thread, before formatting starts on other threads).
    static void SetCurrent(const Culture& culture);
    // Puts the default device culture back.
    static void ResetCurrent();
};

}  // namespace engine
