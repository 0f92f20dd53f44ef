/*
 * Exercises file loading, saving, numbering and image reading against a real temporary directory,
 * and URL parsing as plain text functions. The fixture points the application's data and
 * persistent folders into that directory, pins the platform and drops the cached roots, so each
 * test resolves its paths afresh. Most cases write a file directly or through SaveFile, read it
 * back, and then look at the captured error lines, since quiet failures and logged failures are
 * distinct results here. A test that switches platform after a root was resolved must reset the
 * cache again.
 */
#include "framework/util/EUtil.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/Image.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using engine::Application;
using engine::LogType;
using engine::RuntimePlatform;
using framework::EUtil;
namespace fs = std::filesystem;

// The raw loader reads any full path, past the root and ".." checks of LoadFile: the game code
// must not be able to call it.
template <class T>
concept RawLoaderReachable = requires(const std::string& s) { T::_LoadFile(s, s, false); };
static_assert(!RawLoaderReachable<EUtil>);

std::string Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

// Messages of the error lines, without the logger's level and time prefix.
std::vector<std::string> Errors(const testing_support::LogCapture& log) {
    std::vector<std::string> out;
    // The level and time prefix contains no space until its end, so cutting after the first space
    // leaves the message itself.
    for (auto& line : log.Texts(LogType::Error)) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

// Exits 0 when saving `size` bytes fails because files may not grow beyond `limit` bytes.
[[noreturn]] void SaveUnderFileSizeLimit(const std::string& path, rlim_t limit, size_t size) {
    // By default the kernel kills a process that exceeds the file size limit. With the signal
    // ignored, the write returns an error and SaveFile gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit bound{};
    // The hard limit is lowered as well, which an unprivileged process cannot undo, so this may
    // run only in a child process.
    bound.rlim_cur = bound.rlim_max = limit;
    setrlimit(RLIMIT_FSIZE, &bound);
    // The exit code is inverted: 0 means that the save returned nothing, as expected.
    std::exit(EUtil::SaveFile(path, std::string(size, 'n'), false, false) ? 1 : 0);
}

class EUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data());
        fs::create_directories(persist());
        Application::SetDataPath(data().string());
        Application::SetPersistentDataPath(persist().string());
        Application::SetPlatformOverride(RuntimePlatform::LinuxPlayer);
        framework::DebugLogger::IsLogger = true;
        // Comes after the folders and the platform are set, so that no root resolved by an earlier
        // test is carried into this one.
        EUtil::ResetCachedPaths();
    }
    void TearDown() override {
        EUtil::ResetCachedPaths();
        Application::SetPlatformOverride(std::nullopt);
        Application::SetDataPath("");
        Application::SetPersistentDataPath("");
    }
    fs::path data() const { return dir.Path() / "data"; }
    fs::path persist() const { return dir.Path() / "persist"; }
    std::string root() const { return data().string() + "/"; }
    // Writes below the data folder without going through EUtil, so that load tests do not depend
    // on SaveFile.
    void Put(const std::string& rel, const std::string& content) const { dir.Write("data/" + rel, content); }

    testing_support::TempDir dir;
    testing_support::LogCapture log;
};

TEST_F(EUtilTest, DataPathDependsOnThePlatformAndIsFixedOnce) {
    struct Case {
        RuntimePlatform platform;
        std::string expected;
    } cases[] = {
        {RuntimePlatform::Editor, fs::current_path().string() + "/"},
        {RuntimePlatform::Android, persist().string() + "/"},
        {RuntimePlatform::IPhonePlayer, persist().string() + "/"},
        {RuntimePlatform::LinuxPlayer, data().string() + "/"},
        {RuntimePlatform::WindowsPlayer, data().string() + "/"},
    };
    for (const Case& c : cases) {
        Application::SetPlatformOverride(c.platform);
        // Without this reset every later platform would get the path resolved for the first one.
        EUtil::ResetCachedPaths();
        log.Clear();
        // This first call resolves the path and logs it; GetDataPath on the next line answers from
        // the cache, so one warning is expected for two calls.
        EXPECT_EQ(EUtil::dataPath(), c.expected);
        EXPECT_EQ(EUtil::GetDataPath(), c.expected);
        auto warnings = log.Texts(LogType::Warning);
        ASSERT_EQ(warnings.size(), 1u);  // announced once
        EXPECT_EQ(warnings[0].substr(warnings[0].find(' ') + 1),
                  "Data path set to: <color=#00DDFF><b>" + c.expected + "</b></color>");
    }
    // There is no reset after this change, so the path resolved for the last platform in the table
    // must still be returned.
    Application::SetDataPath("/elsewhere");
    EXPECT_EQ(EUtil::dataPath(), data().string() + "/");  // cached
}

TEST_F(EUtilTest, BackslashesInTheDataFolderBecomeSlashes) {
    // The platform is still the Linux player, so the conversion does not depend on running under
    // Windows.
    Application::SetDataPath("C:\\games\\tomeva");
    EXPECT_EQ(EUtil::dataPath(), "C:/games/tomeva/");
}

TEST_F(EUtilTest, ExternalDataPathByPlatform) {
    struct Case {
        RuntimePlatform platform;
        std::string expected;
        bool fallbackWarning;
    } cases[] = {
        {RuntimePlatform::Editor, fs::current_path().string() + "/", false},
        {RuntimePlatform::Android, persist().string() + "/", true},  // the plugin answers nothing
        {RuntimePlatform::LinuxPlayer, data().string() + "/", false},
    };
    for (const Case& c : cases) {
        Application::SetPlatformOverride(c.platform);
        EUtil::ResetCachedPaths();
        log.Clear();
        // Called before externalDataPath() because this call does the resolving, which the log
        // checks below rely on.
        EXPECT_EQ(EUtil::GetExternalDataPath("tomeva"), c.expected);
        EXPECT_EQ(EUtil::externalDataPath(), c.expected);
        // The fallback line is expected on Android alone, where the external root ends up as the
        // persistent folder; the general announcement appears in all three cases.
        EXPECT_EQ(log.Contains("m_externalDataPath data path set to: "), c.fallbackWarning);
        EXPECT_TRUE(log.Contains("External data path set to: <color=#00DDFF><b>" + c.expected + "</b></color>"));
    }
}

TEST_F(EUtilTest, PlatformNames) {
    struct Case {
        RuntimePlatform platform;
        // Empty where a platform has no asset bundle folder. GetPlatformName then uses the
        // platform's own name, so LinuxPlayer gives no folder but the name "LinuxPlayer".
        std::optional<std::string> folder;
        std::string name;  // GetPlatformName while running on it
    } cases[] = {
        {RuntimePlatform::OSXPlayer, "OSX", "OSX"},
        {RuntimePlatform::WindowsPlayer, "Windows", "Windows"},
        {RuntimePlatform::IPhonePlayer, "iOS", "iOS"},
        {RuntimePlatform::Android, "Android", "Android"},
        {RuntimePlatform::WebGLPlayer, "WebGL", "WebGL"},
        {RuntimePlatform::Editor, std::nullopt, "Editor"},
        {RuntimePlatform::LinuxPlayer, std::nullopt, "LinuxPlayer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EUtil::GetPlatformForAssetBundles(c.platform), c.folder) << c.name;
        Application::SetPlatformOverride(c.platform);
        EXPECT_EQ(EUtil::GetPlatformName(), c.name);
    }
}

TEST_F(EUtilTest, RelativePathsAreNormalised) {
    Put("dll/version.text", "1.2.3");
    // Each spelling must reach the same file. The last one shows that ".." is accepted as long as
    // the path stays below the root: dll/../dll is simply dll.
    for (const char* path : {"/dll//version.text", "dll/version.text", "\\dll\\version.text", "dll\\\\version.text",
                             "dll/./version.text", "dll/../dll/version.text"})
        EXPECT_EQ(Text(EUtil::LoadFile(path, false, false)), "1.2.3") << path;
    EXPECT_TRUE(log.Texts(LogType::Error).empty());
}

TEST_F(EUtilTest, InvalidPathsAreRefused) {
    const std::string empty = "path can not be null or empty or whitespace";
    const std::string noName = "file name can not be null or empty";
    const std::string climbs = "path can not leave its root directory";
    struct Case {
        std::string path;
        std::string loadError;  // the message after "Util::LoadFile: Invalid path [...], "
        std::string saveError;
        // Tells at which stage the load gave up. Blank and climbing paths are refused as the
        // caller wrote them, while a missing file name is noticed after the root was prepended, so
        // "sub/" shows as root() + "sub/". The save message shows the caller's text in both
        // situations.
        std::string loadShownPath;  // the path the load message shows
    } cases[] = {
        {"", empty, empty, ""},
        {"   ", empty, empty, "   "},
        {"\t\r\n", empty, empty, "\t\r\n"},
        {"\u3000", empty, empty, "\u3000"},
        {"\\", empty, empty, "\\"},
        {"/", empty, empty, "/"},
        {"//", empty, empty, "//"},
        {"///", noName, noName, root() + "/"},
        {"sub/", noName, noName, root() + "sub/"},
        {"..", climbs, climbs, ".."},
        {"../x.txt", climbs, climbs, "../x.txt"},
        {"a/../../x.txt", climbs, climbs, "a/../../x.txt"},
        {"\\..\\..\\etc\\passwd", climbs, climbs, "\\..\\..\\etc\\passwd"},
        {std::string("a\0b", 3), "path can not contain a NUL character", "path can not contain a NUL character",
         std::string("a\0b", 3)},
    };
    // The folder has to exist so that "sub/" is refused for its empty file name and not for a
    // missing directory.
    fs::create_directories(data() / "sub");
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(EUtil::LoadFile(c.path, false, false)) << c.path;
        EXPECT_EQ(EUtil::LoadTextFile(c.path, false, false), "") << c.path;
        EXPECT_FALSE(EUtil::SaveFile(c.path, std::string("x"), false, false)) << c.path;
        auto errors = Errors(log);
        // One error for each of the three calls, in call order: index 0 is LoadFile, 1 is
        // LoadTextFile and 2 is SaveFile. The assert also protects the indexing below.
        ASSERT_EQ(errors.size(), 3u) << c.path;
        EXPECT_EQ(errors[0], "Util::LoadFile: Invalid path [" + c.loadShownPath + "], " + c.loadError);
        EXPECT_EQ(errors[2], "Util::SaveFile: Invalid path [" + c.path + "], " + c.saveError);
    }
    // A save of "../x.txt" that slipped through would have landed here, beside the data folder.
    EXPECT_FALSE(fs::exists(dir.Path() / "x.txt"));
}

TEST_F(EUtilTest, MissingDirectoryOrFileIsQuiet) {
    fs::create_directories(data() / "dll");
    // A file that is not there yet is an ordinary answer for callers, so it gives an empty result
    // without an error line, unlike the refused paths.
    EXPECT_FALSE(EUtil::LoadFile("nodir/a.txt", false, false));
    EXPECT_FALSE(EUtil::LoadFile("dll/none.bytes", false, false));
    EXPECT_FALSE(EUtil::LoadFile("dll", false, false));  // a directory is not a file
    EXPECT_EQ(EUtil::LoadTextFile("dll/none.bytes", false, false), "");
    EXPECT_TRUE(log.Texts(LogType::Error).empty());
}

TEST_F(EUtilTest, SaveWritesWholeFilesAtomically) {
    // The dll folder does not exist at this point, so the save also has to create the parent
    // directories.
    auto written = EUtil::SaveFile("dll/version.text", std::string("1.0.0"), false, false);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, root() + "dll/version.text");
    // The same file in another spelling: the returned path is the normalised one, and the second
    // content replaces the first.
    written = EUtil::SaveFile("\\dll\\version.text", std::string("2.0.0"), false, false);
    EXPECT_EQ(*written, root() + "dll/version.text");
    EXPECT_EQ(dir.Read("data/dll/version.text"), "2.0.0");  // replaced, no byte-order mark

    // The values 0 and 255 would be damaged by any text handling on the way, so they show that
    // bytes are stored as they are.
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 255};
    ASSERT_TRUE(EUtil::SaveFile("deep/er/b.bytes", bytes, false, false));
    EXPECT_EQ(EUtil::LoadFile("deep/er/b.bytes", false, false), bytes);
    // Nothing but the files themselves: no temporary files are left.
    EXPECT_EQ(std::distance(fs::directory_iterator(data() / "dll"), fs::directory_iterator()), 1);
    EXPECT_TRUE(log.Texts(LogType::Error).empty());
}

TEST_F(EUtilTest, AFailedWriteLeavesTheOldFileWhole) {
    Put("dll/HotFixGo.bytes", "old and good");
    // In a child process whose files may not grow beyond 100 bytes, a bigger save fails midway.
    EXPECT_EXIT(SaveUnderFileSizeLimit("dll/HotFixGo.bytes", 100, 1000), ::testing::ExitedWithCode(0), "");
    // Had the save opened the target itself, it would have been cut or partly overwritten when the
    // limit was hit.
    EXPECT_EQ(dir.Read("data/dll/HotFixGo.bytes"), "old and good");
    // The child also has to remove its partial output: the old file is the only entry left in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(data() / "dll"), fs::directory_iterator()), 1);
}

TEST_F(EUtilTest, ExternalFlagPicksTheExternalRoot) {
    // No cache reset is needed here, because nothing has resolved a path since SetUp dropped the
    // cache.
    Application::SetPlatformOverride(RuntimePlatform::Android);
    auto written = EUtil::SaveFile("dll/HotFixGo.bytes", std::string("dll"), false, true);
    ASSERT_TRUE(written);
    // On Android the external root falls back to the persistent folder, so the file appears there
    // and not under data.
    EXPECT_EQ(*written, persist().string() + "/dll/HotFixGo.bytes");
    EXPECT_EQ(EUtil::LoadTextFile("dll/HotFixGo.bytes", false, true), "dll");
}

TEST_F(EUtilTest, AutoIncreaseTakesTheLowestFreeNumberAndReadsTheHighest) {
    Put("save/a_0.txt", "zero");
    Put("save/a_1.txt", "one");
    // Numbers 0 and 1 are taken, so the save goes to a_2.txt. The load with the same flag then
    // picks the highest number, which is the file just written.
    auto written = EUtil::SaveFile("save/a.txt", std::string("two"), true, false);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, root() + "save/a_2.txt");
    EXPECT_EQ(EUtil::LoadTextFile("save/a.txt", true, false), "two");
    EXPECT_EQ(EUtil::LoadTextFile("save/a.txt", false, false), "");  // the plain name was never written
}

TEST_F(EUtilTest, AutoIncreaseWithoutNumberedFilesLooksForZero) {
    Put("save/a.txt", "plain");
    Put("save/b_5.txt", "other stem");
    // With no a_N file present the load tries a_0.txt and does not fall back to a.txt. The file
    // b_5.txt must not count, since its stem differs.
    EXPECT_FALSE(EUtil::LoadFile("save/a.txt", true, false));
    Put("save/a_0.txt", "zero");
    EXPECT_EQ(EUtil::LoadTextFile("save/a.txt", true, false), "zero");
}

TEST_F(EUtilTest, AutoIncreaseSuffixesParseLikeNumbers) {
    // " 7 " and "#A" (hex 10) parse, "x" and "0x" count as 0, ".log" files do not count.
    for (const char* name : {"a_ 7 .txt", "a_#A.txt", "a_x.txt", "a_0x.txt", "a_99.log", "a_-4.txt"})
        Put(std::string("n/") + name, "");
    // The suffixes yield 7, 10, 0, 0, -4 and 10, so the highest is 10. The name is then built from
    // that number, which leads to a_10.txt and not to the empty a_#A.txt.
    Put("n/a_10.txt", "ten");
    EXPECT_EQ(EUtil::LoadTextFile("n/a.txt", true, false), "ten");
}

TEST_F(EUtilTest, OnlyTheFileNameIsRenumbered) {
    // The folder carries the same name as the file, so replacing text across the whole path would
    // also change the folder.
    auto written = EUtil::SaveFile("a.txt/a.txt", std::string("x"), true, false);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, root() + "a.txt/a_0.txt");
    EXPECT_EQ(EUtil::LoadTextFile("a.txt/a.txt", true, false), "x");
}

TEST_F(EUtilTest, FileSystemFailuresAreLoggedAndReturnNothing) {
    Put("blocker", "a file where a directory should be");
    // The parent exists as a regular file, so the directory cannot be created.
    EXPECT_FALSE(EUtil::SaveFile("blocker/x.txt", std::string("x"), false, false));
    fs::create_directories(data() / "taken.txt");
    Put("taken.txt/inner", "keep");
    EXPECT_FALSE(EUtil::SaveFile("taken.txt", std::string("x"), false, false));  // a directory is in the way
    EXPECT_EQ(log.Texts(LogType::Error).size(), 2u);
    EXPECT_EQ(dir.Read("data/taken.txt/inner"), "keep");
}

TEST_F(EUtilTest, UnreadableFilesAndDirectories) {
    // Root may read and write whatever the permission bits say, so the failures expected below
    // would not happen.
    if (geteuid() == 0) GTEST_SKIP() << "running as root: file permissions are not enforced";
    Put("locked/file.txt", "secret");
    Put("open/unreadable.txt", "secret");
    fs::permissions(data() / "open/unreadable.txt", fs::perms::none);
    EXPECT_FALSE(EUtil::LoadFile("open/unreadable.txt", false, false));
    ASSERT_EQ(log.Texts(LogType::Error).size(), 1u);

    // Without any permission the folder can be neither listed nor entered. The calls with the
    // numbering flag must also look for existing names there, and they have to fail with a logged
    // error too.
    fs::permissions(data() / "locked", fs::perms::none);
    log.Clear();
    EXPECT_FALSE(EUtil::LoadFile("locked/file.txt", false, false));
    EXPECT_FALSE(EUtil::LoadFile("locked/file.txt", true, false));
    EXPECT_FALSE(EUtil::SaveFile("locked/new.txt", std::string("x"), false, false));
    EXPECT_FALSE(EUtil::SaveFile("locked/new.txt", std::string("x"), true, false));
    // One error for each of the four calls; the capture was cleared just before them.
    EXPECT_EQ(log.Texts(LogType::Error).size(), 4u);
    // Gives the permissions back so that the temporary tree can be deleted.
    fs::permissions(data() / "locked", fs::perms::owner_all);
}

TEST_F(EUtilTest, TextIsDecodedAsUtf8) {
    // FF is never valid in UTF-8, and C3 starts a two-byte character but is followed by a space.
    // Each becomes one replacement character, EF BF BD, and the space survives.
    Put("t.txt", "ok \xE4\xBD\xA0 bad \xFF\xC3 end");
    EXPECT_EQ(EUtil::LoadTextFile("t.txt", false, false), "ok \xE4\xBD\xA0 bad \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST_F(EUtilTest, LoadImageDecodesPngAndJpeg) {
    engine::Texture2D source(4, 2);
    for (size_t i = 0; i < source.pixels().size(); ++i) source.pixels()[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(EUtil::SaveFile("img/icon.png", source.EncodeToPNG(), false, false));
    ASSERT_TRUE(EUtil::SaveFile("img/photo.jpg", source.EncodeToJPG(), false, false));

    auto png = EUtil::LoadImage("img\\icon.png", false);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->name, "icon");
    // PNG is lossless, so the pixels must match exactly. JPEG is not, so only name and width are
    // compared for it.
    EXPECT_EQ(png->pixels(), source.pixels());
    EXPECT_FALSE(png->isReadable);
    auto jpg = EUtil::LoadImage("img/photo.jpg", false);
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->name, "photo");
    EXPECT_EQ(jpg->width(), 4);
    EXPECT_TRUE(log.Texts(LogType::Error).empty());

    // A missing image is quiet like any missing file, while content that cannot be decoded is an
    // error. The count of one at the end relies on the log being empty up to there.
    EXPECT_FALSE(EUtil::LoadImage("img/none.png", false));
    EXPECT_TRUE(log.Texts(LogType::Error).empty());
    Put("img/fake.png", "not an image");
    EXPECT_FALSE(EUtil::LoadImage("img/fake.png", false));
    EXPECT_EQ(log.Texts(LogType::Error).size(), 1u);
}

TEST(EUtilUrl, ValidateURL) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http:/server//c///d", "http://server/c/d"},
        {"wss://host//a", "wss:/host/a"},
        {"https:host", "https://host"},
        {"ws:/h/x", "ws://h/x"},
        {"HTTP://h//x", "HTTP:/h/x"},  // the schemes are matched as written
        {"http://a/?next=http:/b//c", "http://a/?next=http://b/c"},
        {"a//b?q=//c", "a/b?q=/c"},
        {"", ""},
        {"  \t", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EUtil::ValidateURL(c.in), c.out) << c.in;
}

TEST(EUtilUrl, GetProtocolHostAndPort) {
    struct Case {
        const char* in;
        const char* protocol;
        const char* host;
        int port;
    } cases[] = {
        {"ws://server:8080/x", "ws", "server", 8080},
        {"server/x:1", "", "server", 0},
        {"server:77", "", "server", 77},
        {"https://example.test", "https", "example.test", 0},
        {"http:/h:0x1F", "http", "h", 31},
        {"http://h:abc/x", "http", "h", 0},
        {"http://h: 9 /x", "http", "h", 9},
        {"h:99999999999", "", "h", 0},
        {"", "", "", 0},
        {"   ", "", "", 0},
    };
    for (const Case& c : cases) {
        // Starting from stale values proves that all three outputs are written on every path,
        // blank input included.
        std::string protocol = "stale", host = "stale";
        int port = -1;
        // The port is looked for only before the first slash of the address, so server/x:1 has
        // none. Numbers may be hexadecimal or padded with spaces: 0x1F gives 31. Text that is no
        // number, or one too big for an int such as 99999999999, gives 0.
        EUtil::GetProtocolHostAndPort(c.in, protocol, host, port);
        EXPECT_EQ(protocol, c.protocol) << c.in;
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

}  // namespace
