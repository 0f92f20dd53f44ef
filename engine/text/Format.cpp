/*
 * Expands a composite format string in one pass from left to right. Literal text is copied until
 * an opening brace; then the index, the optional width and the optional item format are read,
 * ToString writes the argument, and the result is padded. A syntax error throws, so no partial
 * result is returned.
 */
#include "engine/text/Format.h"

#include "engine/text/ToString.h"
#include "engine/text/Utf.h"

namespace engine {

namespace {

[[noreturn]] void BadFormat() { throw FormatException("Input string was not in a correct format."); }

// The digit loops stop once the number reaches its limit, so it is at most 9999999 and cannot
// overflow an int.
constexpr int kIndexLimit = 1000000;
constexpr int kWidthLimit = 1000000;

}  // namespace

std::string Format(std::string_view format, std::span<const std::any> args, const Culture& culture) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    const size_t len = format.size();
    size_t pos = 0;
    while (true) {
        char ch = 0;
        while (pos < len) {
            ch = format[pos++];
            if (ch == '}') {
                if (pos < len && format[pos] == '}')
                    pos++;
                else
                    BadFormat();
            } else if (ch == '{') {
                if (pos < len && format[pos] == '{') {
                    pos++;
                } else {
                    // Stepping back leaves pos == len to mean that the text ended normally. A lone
                    // '{' as the last character gives len - 1 here and is refused after the brace
                    // is skipped.
                    pos--;
                    break;
                }
            }
            out += ch;
        }
        if (pos == len) break;
        pos++;  // the opening brace
        if (pos == len || (ch = format[pos]) < '0' || ch > '9') BadFormat();
        int index = 0;
        do {
            index = index * 10 + (ch - '0');
            if (++pos == len) BadFormat();
            ch = format[pos];
        } while (ch >= '0' && ch <= '9' && index < kIndexLimit);
        if (index >= static_cast<int>(args.size()))
            throw FormatException("Index (zero based) must be greater than or equal to zero and less than the size "
                                  "of the argument list.");
        while (pos < len && (ch = format[pos]) == ' ') pos++;
        bool leftJustify = false;
        int width = 0;
        if (ch == ',') {
            pos++;
            while (pos < len && format[pos] == ' ') pos++;
            if (pos == len) BadFormat();
            ch = format[pos];
            if (ch == '-') {
                leftJustify = true;
                if (++pos == len) BadFormat();
                ch = format[pos];
            }
            if (ch < '0' || ch > '9') BadFormat();
            do {
                width = width * 10 + (ch - '0');
                if (++pos == len) BadFormat();
                ch = format[pos];
            } while (ch >= '0' && ch <= '9' && width < kWidthLimit);
        }
        while (pos < len && (ch = format[pos]) == ' ') pos++;
        std::string_view itemFormat;
        if (ch == ':') {
            size_t start = ++pos;
            while (true) {
                if (pos == len) BadFormat();
                ch = format[pos];
                if (ch == '}') break;
                // An item format cannot contain braces, not even doubled ones; the first '}' ends
                // it.
                if (ch == '{') BadFormat();
                pos++;
            }
            itemFormat = format.substr(start, pos - start);
        } else if (ch != '}') {
            BadFormat();
        }
        pos++;  // the closing brace
        std::string text = ToString(args[static_cast<size_t>(index)], itemFormat, culture);
        // Widths count UTF-16 units, as .NET's string lengths do, not UTF-8 bytes: "é" is two
        // bytes but one unit, so "{0,5}" puts four spaces before it. Text wider than the width is
        // not cut.
        size_t units = Utf16Length(text);
        size_t pad = static_cast<size_t>(width) > units ? static_cast<size_t>(width) - units : 0;
        if (!leftJustify) out.append(pad, ' ');
        out += text;
        if (leftJustify) out.append(pad, ' ');
    }
    return out;
}

}  // namespace engine
