#pragma once
// A development tool: when its scene starts, reads a comma-separated table and logs it as a JSON
// array of objects keyed by the column names. Line 0 is free for a title, line 1 holds the column
// names, every later line is one row. Fields are split at every comma, without quoting or trimming;
// every value is a JSON string.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Component.h"

namespace framework {

class TOMEVA_API CSVToJsonConverter : public engine::Component {
public:
    // The table file, relative to the working directory or absolute.
    std::string filePath = "Assets/Test/Global.csv";

    // The file's lines, or nullopt after the error line "CSV文件未找到!" when it does not exist
    // (a directory counts as missing). A file that exists but cannot be read throws
    // std::runtime_error.
    static std::optional<std::vector<std::string>> ReadCSV(const std::string& path);

    // Splits a file's bytes into lines at CR, LF or CR LF (a final line break adds no line). The
    // text is UTF-8 unless a byte-order mark names UTF-16 or UTF-32; malformed sequences become
    // U+FFFD, so the lines are always valid UTF-8.
    static std::vector<std::string> DecodeLines(std::string_view bytes);

    // The JSON text (no added white space) of the rows after the header line. A column named
    // twice keeps its first place and its last value; fields past the last column are dropped;
    // a short row has members only for the fields it has, and an empty line is no row. Fewer
    // than two lines (no header): "[]".
    static std::string CsvToJsonString(const std::vector<std::string>& csvLines);

    std::string TypeName() const override { return "CSVToJsonConverter"; }

protected:
    // Reads filePath and logs "Converted JSON: " + the JSON at the error level.
    void Start() override;

private:
    static constexpr int DefaultLine = 1;
};

}  // namespace framework
