/*
 * Turns the bytes of a comma-separated table into the text of a JSON array. The bytes are decoded
 * to UTF-8 and cut into lines, then each field is matched to a header column by its position.
 * Start runs the chain: ReadCSV loads the file and passes its bytes to DecodeLines, and
 * CsvToJsonString builds the text. Splitting yields views into the lines, so the lines must stay
 * unchanged until the text is built.
 */
#include "framework/tools/CSVToJsonConverter.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/text/Utf.h"
#include "framework/util/DebugLogger.h"

namespace framework {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects the text after the byte-order mark. A surrogate pair is joined into one code point: D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string DecodeUtf16(std::string_view in, bool bigEndian) {
    std::string out;
    out.reserve(in.size());
    auto unit = [&](std::size_t at) -> char32_t {
        auto a = static_cast<unsigned char>(in[at]), b = static_cast<unsigned char>(in[at + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < in.size(); i += 2) {
        char32_t u = unit(i);
        // The second unit needs bytes i + 2 and i + 3, so a high surrogate in the last unit is
        // left unpaired and becomes U+FFFD below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
            char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                engine::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        engine::AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
    if (i < in.size()) engine::AppendUtf8(out, kReplacement);  // a lone trailing byte
    return out;
}

std::string DecodeUtf32(std::string_view in, bool bigEndian) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    for (; i + 3 < in.size(); i += 4) {
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // The most significant byte is taken first in either order: little-endian 41 00 00 00
            // is read from index 3 down to 0 and gives 0x41.
            auto b = static_cast<unsigned char>(in[i + (bigEndian ? k : 3 - k)]);
            v = (v << 8) | b;
        }
        engine::AppendUtf8(out, v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? kReplacement : v);
    }
    if (i < in.size()) engine::AppendUtf8(out, kReplacement);
    return out;
}

std::string DecodeText(std::string_view b) {
    auto starts = [&](std::string_view bom) { return b.substr(0, bom.size()) == bom; };
    using namespace std::string_view_literals;
    if (starts("\xEF\xBB\xBF"sv)) return engine::SanitizeUtf8(b.substr(3));
    // Must be tested before UTF-16, because FF FE 00 00 also begins with FF FE. The sv literals
    // keep the zero bytes, at which a plain C string would end.
    if (starts("\xFF\xFE\x00\x00"sv)) return DecodeUtf32(b.substr(4), false);
    if (starts("\x00\x00\xFE\xFF"sv)) return DecodeUtf32(b.substr(4), true);
    if (starts("\xFF\xFE"sv)) return DecodeUtf16(b.substr(2), false);
    if (starts("\xFE\xFF"sv)) return DecodeUtf16(b.substr(2), true);
    return engine::SanitizeUtf8(b);
}

std::vector<std::string_view> SplitCommas(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The index runs one past the end so that the last field is closed too: "a,,b" gives three
    // fields, the middle one empty, and an empty line gives one empty field.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// A JSON string literal; malformed UTF-8 (only reachable when lines come from elsewhere than
// DecodeLines) is written as U+FFFD instead of failing.
std::string Quote(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::vector<std::string> CSVToJsonConverter::DecodeLines(std::string_view bytes) {
    // Decoding comes before splitting because in UTF-16 or UTF-32 a byte 0x0A or 0x0D may belong
    // to another character.
    std::string text = DecodeText(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text, start, i - start);
            // CR LF is one break, so "a\r\n\r\nb" gives "a", an empty line and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text, start);
    return lines;
}

std::optional<std::vector<std::string>> CSVToJsonConverter::ReadCSV(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (path.empty() || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        engine::Log::Error("CSV文件未找到!");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The streambuf iterators set no end-of-file or fail flag on the stream, so an empty file
    // passes this test and gives no lines.
    if (!in || in.bad()) throw std::runtime_error("CSV file cannot be read: " + path);
    return DecodeLines(bytes);
}

std::string CSVToJsonConverter::CsvToJsonString(const std::vector<std::string>& csvLines) {
    if (csvLines.size() <= static_cast<std::size_t>(DefaultLine)) return "[]";

    // Each distinct column name gets one slot, in order of first occurrence; a repeated name
    // shares its slot, so the last field written to it wins.
    std::vector<std::string_view> header = SplitCommas(csvLines[DefaultLine]);
    std::vector<std::string> slotNames;  // quoted, ready to write
    std::vector<std::size_t> slotOf(header.size());
    std::unordered_map<std::string_view, std::size_t> slots;
    // The header "a,b,a" gives slotNames a, b and slotOf 0, 1, 0.
    for (std::size_t c = 0; c < header.size(); ++c) {
        auto [it, added] = slots.try_emplace(header[c], slotNames.size());
        if (added) slotNames.push_back(Quote(header[c]));
        slotOf[c] = it->second;
    }

    std::string out = "[";
    std::vector<const std::string_view*> values(slotNames.size(), nullptr);
    bool firstRow = true;
    for (std::size_t r = DefaultLine + 1; r < csvLines.size(); ++r) {
        if (csvLines[r].empty()) continue;
        std::vector<std::string_view> fields = SplitCommas(csvLines[r]);
        // The pointers lead into the previous row's fields, which are gone by now; null marks a
        // column this row has no field for.
        std::fill(values.begin(), values.end(), nullptr);
        std::size_t n = std::min(fields.size(), header.size());
        // With the header "a,b,a", the row "1,2,3" writes slot 0 twice and gives
        // {"a":"3","b":"2"}; the short row "1" gives {"a":"1"}.
        for (std::size_t c = 0; c < n; ++c) values[slotOf[c]] = &fields[c];

        out += firstRow ? "{" : ",{";
        firstRow = false;
        bool firstMember = true;
        for (std::size_t s = 0; s < values.size(); ++s) {
            if (!values[s]) continue;
            if (!firstMember) out += ',';
            firstMember = false;
            out += slotNames[s];
            out += ':';
            out += Quote(*values[s]);
        }
        out += '}';
    }
    out += ']';
    return out;
}

void CSVToJsonConverter::Start() {
    std::optional<std::vector<std::string>> lines = ReadCSV(filePath);
    // A missing file has already been reported by ReadCSV, and an empty one logs nothing; a file
    // with a title line only logs "[]".
    if (lines && !lines->empty()) DebugLogger::LogError("Converted JSON: " + CsvToJsonString(*lines));
}

}  // namespace framework
