#include "framework/tools/CSVToJsonConverter.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "engine/core/Log.h"
#include "framework/util/DebugLogger.h"

namespace framework {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Copies valid UTF-8 and replaces each maximal ill-formed subsequence with one U+FFFD, the way
// the platform's UTF-8 decoder does.
std::string SanitizeUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
        }
        if (len == 0) {
            AppendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < in.size(); ++k) {
            auto b = static_cast<unsigned char>(in[i + k]);
            if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
        }
        if (k == len) {
            out.append(in.substr(i, len));
        } else {
            AppendUtf8(out, kReplacement);
        }
        i += k;
    }
    return out;
}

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
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
            char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
    if (i < in.size()) AppendUtf8(out, kReplacement);  // a lone trailing byte
    return out;
}

std::string DecodeUtf32(std::string_view in, bool bigEndian) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    for (; i + 3 < in.size(); i += 4) {
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            auto b = static_cast<unsigned char>(in[i + (bigEndian ? k : 3 - k)]);
            v = (v << 8) | b;
        }
        AppendUtf8(out, v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? kReplacement : v);
    }
    if (i < in.size()) AppendUtf8(out, kReplacement);
    return out;
}

std::string DecodeText(std::string_view b) {
    auto starts = [&](std::string_view bom) { return b.substr(0, bom.size()) == bom; };
    using namespace std::string_view_literals;
    if (starts("\xEF\xBB\xBF"sv)) return SanitizeUtf8(b.substr(3));
    if (starts("\xFF\xFE\x00\x00"sv)) return DecodeUtf32(b.substr(4), false);
    if (starts("\x00\x00\xFE\xFF"sv)) return DecodeUtf32(b.substr(4), true);
    if (starts("\xFF\xFE"sv)) return DecodeUtf16(b.substr(2), false);
    if (starts("\xFE\xFF"sv)) return DecodeUtf16(b.substr(2), true);
    return SanitizeUtf8(b);
}

std::vector<std::string_view> SplitCommas(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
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
    std::string text = DecodeText(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text, start, i - start);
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
        std::fill(values.begin(), values.end(), nullptr);
        std::size_t n = std::min(fields.size(), header.size());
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
    if (lines && !lines->empty()) DebugLogger::LogError("Converted JSON: " + CsvToJsonString(*lines));
}

}  // namespace framework
