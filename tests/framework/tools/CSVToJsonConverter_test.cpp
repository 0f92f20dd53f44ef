/*
 * Pins how the bytes of a table become lines and then a JSON array, first through the static
 * functions and then through the component that does the same on its first frame. The first line
 * is dropped as a title, the second names the columns, and each later line that is not blank
 * becomes an object of strings. The cases feed raw bytes, because byte order marks, line ends and
 * malformed text are settled while decoding. The component tests share a fixture that resets the
 * world and restores the static log switch.
 */
#include "framework/tools/CSVToJsonConverter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using framework::CSVToJsonConverter;
using testing_support::LogCapture;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

namespace {

std::string Convert(const std::string& fileBytes) {
    return CSVToJsonConverter::CsvToJsonString(CSVToJsonConverter::DecodeLines(fileBytes));
}

// Writes the byte order mark and then each 16-bit unit. U+00E9 becomes E9 00 in little endian and
// 00 E9 in big endian; U+1F600 is already a surrogate pair here and passes as two units.
std::string Utf16(const std::u16string& s, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : s) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

}  // namespace

TEST(CSVToJsonConverter, ConvertsTables) {
    struct Case {
        const char* name;
        std::string file;
        std::string json;
    };
    // In the repeated column case, a is first 1 and then overwritten by 3, yet keeps its place
    // before b. In the invalid UTF-8 case, the lone FF and the cut-off E6 96 give one U+FFFD each.
    // The UTF-32 mark begins with the bytes of the UTF-16 LE mark, so the longer one has to be
    // recognised first. That text needs its length of 24, six units of four bytes, because it
    // contains zero bytes.
    const std::vector<Case> cases = {
        {"one row", "title\na,b\n1,2", R"([{"a":"1","b":"2"}])"},
        {"header only", "title\na,b", "[]"},
        {"title only", "title", "[]"},
        {"extra fields dropped", "t\na,b\n1,2,3,4", R"([{"a":"1","b":"2"}])"},
        {"rows in file order", "t\nk,v\nx,1\ny,2\nz,3", R"([{"k":"x","v":"1"},{"k":"y","v":"2"},{"k":"z","v":"3"}])"},
        {"repeated column: first place, last value", "t\na,b,a\n1,2,3", R"([{"a":"3","b":"2"}])"},
        {"short row has only its fields", "t\na,b,c\n1\n1,2", R"([{"a":"1"},{"a":"1","b":"2"}])"},
        {"empty fields are kept", "t\na,b\n,", R"([{"a":"","b":""}])"},
        {"blank lines are no rows", "t\na\n\nx\n\n", R"([{"a":"x"}])"},
        {"not trimmed, no quoting", "t\n a ,\"b\"\n 1 ,\"2\"", R"([{" a ":" 1 ","\"b\"":"\"2\""}])"},
        {"CR LF and lone CR", "t\r\na,b\r1,2\r\n3,4\r\n", R"([{"a":"1","b":"2"},{"a":"3","b":"4"}])"},
        {"escapes", "t\np\n\\\t\x01", R"([{"p":"\\\t\u0001"}])"},
        {"UTF-8 text", "标题\n名字,语言\n张三,中文", R"([{"名字":"张三","语言":"中文"}])"},
        {"UTF-8 BOM", "\xEF\xBB\xBFt\na\n1", R"([{"a":"1"}])"},
        {"invalid UTF-8 becomes U+FFFD", "t\na\nx\xFFy\xE6\x96", "[{\"a\":\"x\xEF\xBF\xBDy\xEF\xBF\xBD\"}]"},
        {"UTF-16 LE", Utf16(u"t\na,b\n1,\u00e9", false), "[{\"a\":\"1\",\"b\":\"\xC3\xA9\"}]"},
        {"UTF-16 BE", Utf16(u"t\na\n\U0001F600", true), "[{\"a\":\"\xF0\x9F\x98\x80\"}]"},
        {"UTF-32 LE", std::string("\xFF\xFE\x00\x00t\x00\x00\x00\n\x00\x00\x00" "a\x00\x00\x00\n\x00\x00\x00" "1\x00\x00\x00", 24),
         R"([{"a":"1"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = Convert(c.file);
        EXPECT_EQ(json, c.json);
        EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    }
}

TEST(CSVToJsonConverter, SplitsLinesLikeTheTextReader) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // In "a\r\r\nb" the first CR ends "a", and the CR LF after it ends an empty line. LF followed
    // by CR counts as two line ends. A line end at the close of the text adds no further line.
    for (const Case& c : {Case{"", {}}, Case{"\n", {""}}, Case{"a", {"a"}}, Case{"a\n", {"a"}},
                          Case{"a\r\r\nb", {"a", "", "b"}}, Case{"a\n\rb", {"a", "", "b"}},
                          Case{"a\r\nb\r\n", {"a", "b"}}, Case{"\xEF\xBB\xBF", {}}}) {
        EXPECT_EQ(CSVToJsonConverter::DecodeLines(c.bytes), c.lines) << c.bytes;
    }
    // Lines handed in from elsewhere may hold malformed UTF-8; the JSON stays valid.
    std::string json = CSVToJsonConverter::CsvToJsonString({"t", "a\xC0", "\xFF"});
    // The malformed bytes stand in a column name and in a value, so both ways into the JSON are
    // covered.
    EXPECT_TRUE(nlohmann::json::accept(json)) << json;
}

TEST(CSVToJsonConverter, ReadCSVReportsMissingFiles) {
    TempDir dir;
    auto path = dir.Write("Global.csv", "t\na\n1\n");
    EXPECT_EQ(CSVToJsonConverter::ReadCSV(path.string()), (Lines{"t", "a", "1"}));
    // A name that does not exist, a directory and an empty path all have to fail alike, with one
    // log line and no result.
    for (std::string missing : {(dir.Path() / "nope.csv").string(), dir.Str(), std::string()}) {
        LogCapture capture;
        EXPECT_EQ(CSVToJsonConverter::ReadCSV(missing), std::nullopt) << missing;
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].type, engine::LogType::Error);
        EXPECT_EQ(capture.Lines()[0].text, "CSV文件未找到!");
    }
}

class CSVToJsonConverterComponent : public ::testing::Test {
protected:
    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        // The switch is static, so its old value is kept and put back for the tests that follow.
        logger_ = framework::DebugLogger::IsLogger;
        framework::DebugLogger::IsLogger = true;
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        framework::DebugLogger::IsLogger = logger_;
    }
    // Runs the component's start step on `path` and returns the lines it logged.
    std::vector<LogCapture::Line> RunOn(const std::string& path) {
        LogCapture capture;
        auto* converter = engine::Node::Create("Tools")->AddComponent<CSVToJsonConverter>();
        EXPECT_EQ(converter->filePath, "Assets/Test/Global.csv");
        // The path must be replaced before the first frame, because the file is read in the start
        // step.
        converter->filePath = path;
        engine::FrameLoop::Step(0.1);
        engine::FrameLoop::Step(0.1);  // Start runs once only
        return capture.Lines();
    }
    bool logger_ = true;
};

TEST_F(CSVToJsonConverterComponent, LogsTheJsonAtErrorLevelOnStart) {
    TempDir dir;
    auto lines = RunOn(dir.Write("Global.csv", "title\na,b\n1,2\n").string());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, engine::LogType::Error);
    // Only the start and the end of the line are compared; what the logger puts between them is
    // left open.
    EXPECT_TRUE(lines[0].text.starts_with("[Error]|")) << lines[0].text;
    EXPECT_TRUE(lines[0].text.ends_with(R"( Converted JSON: [{"a":"1","b":"2"}])")) << lines[0].text;
}

TEST_F(CSVToJsonConverterComponent, MissingFileLogsOnlyTheNotFoundLine) {
    TempDir dir;
    auto lines = RunOn((dir.Path() / "missing.csv").string());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, engine::LogType::Error);
    // The exact text has no "[Error]|" in front, unlike the line with the JSON.
    EXPECT_EQ(lines[0].text, "CSV文件未找到!");
}

TEST_F(CSVToJsonConverterComponent, EmptyFileLogsNothing) {
    TempDir dir;
    // An empty file is found and read but gives no lines, so neither the not-found line nor any
    // JSON is logged.
    EXPECT_TRUE(RunOn(dir.Write("empty.csv", "").string()).empty());
}
