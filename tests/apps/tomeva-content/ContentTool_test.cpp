/*
 * Runs the built content tool as a separate process and checks its exit status, its printed text
 * and the files it publishes. Each test starts from a fresh key pair and a small source tree,
 * builds it into an output folder, and reads the result back through the engine's and framework's
 * own readers. Many tests then damage or change something, such as a bundle, the build cache, a
 * meta file or the version, and run the tool again. Where one test loops over several cases, the
 * sources or the output are restored between them, so that each case fails or passes for its own
 * reason.
 */
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <pty.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/content/Bundle.h"
#include "engine/content/Catalog.h"
#include "engine/content/Signing.h"
#include "engine/net/WebRequest.h"
#include "framework/boot/PrepareConfig.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/Emulator.h"
#include "tests/support/NetTestKit.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using engine::content::Catalog;
using engine::content::Compression;

namespace {

// A status of -1 means the command could not be started or did not exit normally, which no real
// exit code can look like.
struct RunResult {
    int status = -1;
    std::string out;
};

// Runs the real tomeva-content with these arguments; standard error joins standard output.
RunResult Tool(const std::vector<std::string>& args) {
    // The command goes through the shell, so each argument is wrapped in single quotes. That keeps
    // an empty argument or a lone blank as an argument of its own. An argument must not contain a
    // single quote itself.
    std::string cmd = testing_support::BuiltProgramCommand(TOMEVA_CONTENT_TOOL);
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // The output is read to its end first, so the tool cannot be stuck on a full pipe while pclose
    // waits for it.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The tool's argument vector for execv in a forked child, made before the fork.
struct ToolArgv {
    // words is declared before argv because members are initialised in that order and argv points
    // into its strings. A copy of this struct would still point into the original's strings, so it
    // is used in place.
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit ToolArgv(const std::vector<std::string>& args) : words(testing_support::BuiltProgramArgv(TOMEVA_CONTENT_TOOL, args)) {
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    [[noreturn]] void Exec() const {
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers or
        // flushing the buffers the child inherited from the test process.
        _exit(127);
    }
};

// Everything lives below one temporary folder: src is the input, out the published result, and
// k.key and k.pub the key pair.
class ContentToolTest : public ::testing::Test {
protected:
    testing_support::TempDir work;
    std::string Src() const { return (work.Path() / "src").string(); }
    std::string Out() const { return (work.Path() / "out").string(); }
    std::string Key(const char* ext) const { return (work.Path() / "k").string() + ext; }
    // Some tests call this again after deleting src, to get the original tree back. Each call also
    // makes a new key pair, so anything published earlier no longer verifies with k.pub until it
    // is built again.
    void SetUp() override {
        ASSERT_EQ(Tool({"keygen", (work.Path() / "k").string()}).status, 0);
        // The tree holds five items. The repeated letter and the scene compress well, while the
        // noise, the picture and the sound do not. The meta file and the hidden file must not
        // become items.
        work.Write("src/notes.txt", std::string(300, 'a'));
        work.Write("src/logo.png", content_test::PngBytes());
        work.Write("src/HotFix.bytes", content_test::NoiseBytes(700));
        work.Write("src/ui/Main.scene", R"({"name": "Main", "roots": [{"name": "A"}, {"name": "A"}, {"name": "A"}, {"name": "A"}]})");
        work.Write("src/music/theme.ogg", "OggS" + content_test::NoiseBytes(300));
        work.Write("src/music/theme.ogg.meta", R"({"labels": ["music"]})");
        work.Write("src/.hidden", "skipped");
    }
    // One bundle per file unless `extra` names another --pack (the last one given counts).
    RunResult Build(const std::string& version, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"build", Src(), Out(), "--version", version, "--sign-key", Key(".key"), "--pack", "none"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Tool(args);
    }
    // Changes the version in VersionInfo.json alone, so that it disagrees with the catalog, which
    // keeps the version it was built with.
    void EditVersionInfo(const std::string& version) {
        auto v = nlohmann::json::parse(work.Read("out/VersionInfo.json"));
        v["version"] = version;
        work.Write("out/VersionInfo.json", v.dump());
    }
    Catalog ReadCatalog(const std::string& folder = "downLoadAndroid") const {
        return Catalog::Parse(work.Read("out/" + folder + "/catalog.json"));
    }
};

TEST_F(ContentToolTest, HelpAndUsageErrors) {
    auto help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"keygen", "build", "serve", "verify", "--sign-key", "--trusted-key"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // These cover missing and unknown subcommands, missing arguments, an unknown option, an option
    // without its value, and ports that are too large, negative, empty or not numbers. The last
    // two serve a path that does not exist and one that is a file, not a folder.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"build", "a", "b"},
        {"build", "a", "--version", "1"},
        {"build", "a", "b", "--version", "1", "--colour", "red"},
        {"build", "a", "b", "--version"},
        {"verify", "a"},
        {"keygen"},
        {"serve"},
        {"serve", work.Path().string(), "--port", "99999"},
        {"serve", work.Path().string(), "--port", "abc"},
        {"serve", work.Path().string(), "--port", "-1"},
        {"serve", work.Path().string(), "--port", ""},
        {"serve", (work.Path() / "nonexistent").string()},
        {"serve", Key(".pub")},
    };
    for (const auto& args : bad) {
        auto r = Tool(args);
        // The message names the subcommand and the third word, and checks the length first because
        // some of the lists are shorter.
        EXPECT_EQ(r.status, 64) << (args.empty() ? "" : args[0]) << " " << (args.size() > 2 ? args[2] : "") << ": " << r.out;
        EXPECT_NE(r.out.find("usage:"), std::string::npos);
    }
    // Each subcommand's --help is the help, not an unknown option.
    for (const char* sub : {"keygen", "build", "serve", "verify"}) {
        auto r = Tool({sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub << ": " << r.out;
        EXPECT_NE(r.out.find("usage:"), std::string::npos) << sub;
    }
}

TEST_F(ContentToolTest, KeygenKeepsThePrivateKeyPrivate) {
    struct stat st {};
    ASSERT_EQ(stat(Key(".key").c_str(), &st), 0);
    // The mask keeps only the permission bits. 0600 lets the owner read and write and gives nobody
    // else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto pub = tomeva::content::ReadWholeFile(Key(".pub"));
    EXPECT_NE(pub.find("BEGIN PUBLIC KEY"), std::string::npos);
    EXPECT_EQ(pub.find("PRIVATE"), std::string::npos);
    // Signing with one file and verifying with the other shows that the two belong together, which
    // looking at their text cannot.
    const auto sig = engine::content::SignDetached("x", tomeva::content::ReadWholeFile(Key(".key")));
    EXPECT_TRUE(engine::content::VerifyDetached("x", sig, pub));
}

TEST_F(ContentToolTest, BuildWritesThePublishedLayout) {
    auto r = Build("1.2.0");
    ASSERT_EQ(r.status, 0) << r.out;
    // The file is read with the framework's own parser, so the test fails if the tool and that
    // reader disagree about its format.
    auto config = framework::PrepareConfig::FromJson(work.Read("out/VersionInfo.json"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->version, "1.2.0");
    EXPECT_EQ(config->downLoadAndroid, "downLoadAndroid");

    const auto catalog = ReadCatalog();
    EXPECT_EQ(catalog.version, "1.2.0");
    // A key is the path below src without its extension, so src/music/theme.ogg becomes
    // music/theme. The list is in byte order, which puts the capital H of HotFix before logo.
    const auto keys = *framework::ReadKeyList(work.Read("out/downLoadAndroid/keys.txt"));
    EXPECT_EQ(keys, (std::vector<std::string>{"HotFix", "logo", "music/theme", "notes", "ui/Main"}));
    struct Case {
        const char* key;
        engine::content::ItemType type;
        Compression stored;
    };
    // Noise, PNG and Ogg data are expected to be stored as they are, while repeated text and JSON
    // are expected to be compressed with Zstd.
    for (const Case& c : {Case{"HotFix", engine::content::ItemType::Bytes, Compression::None},
                          Case{"logo", engine::content::ItemType::Texture, Compression::None},
                          Case{"music/theme", engine::content::ItemType::Audio, Compression::None},
                          Case{"notes", engine::content::ItemType::Text, Compression::Zstd},
                          Case{"ui/Main", engine::content::ItemType::Scene, Compression::Zstd}}) {
        const auto* item = catalog.Find(c.key);
        ASSERT_NE(item, nullptr) << c.key;
        EXPECT_EQ(item->type, c.type) << c.key;
        const auto& b = catalog.bundles[item->bundle];
        EXPECT_EQ(b.compression, c.stored) << c.key;
        const std::string stored = work.Read("out/downLoadAndroid/bundles/" + b.FileName());
        EXPECT_EQ(stored.size(), b.size);
        // The hash is that of the bytes as stored, after any compression, so a published file can
        // be checked without unpacking it.
        EXPECT_EQ(engine::content::Sha256Hex(stored), b.hash);
        // Each item gets the label "all" first, even without a meta file. Labels from a meta file
        // follow it, as the check on music/theme below shows.
        EXPECT_EQ(item->labels.front(), "all");
    }
    EXPECT_EQ(catalog.Find("music/theme")->labels, (std::vector<std::string>{"all", "music"}));
    EXPECT_EQ(catalog.BundlesFor("music").size(), 1u);
    EXPECT_EQ(Tool({"verify", Out(), "--trusted-key", Key(".pub")}).status, 0);

    // Another folder name.
    ASSERT_EQ(Build("1.2.0", {"--folder", "Android"}).status, 0);
    // The second build rewrites VersionInfo.json, so it now points to the new folder.
    EXPECT_EQ(framework::PrepareConfig::FromJson(work.Read("out/VersionInfo.json"))->downLoadAndroid, "Android");
    EXPECT_EQ(ReadCatalog("Android").items.size(), 5u);
}

TEST_F(ContentToolTest, AnUnchangedBundleKeepsItsNameAcrossVersions) {
    ASSERT_EQ(Build("1.0.0").status, 0);
    const auto v1 = ReadCatalog();
    // The new text has the same length as the old one, so a change of content alone must be enough
    // to give a new bundle.
    work.Write("src/notes.txt", std::string(300, 'b'));
    auto r = Build("1.0.1");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("(1 new)"), std::string::npos) << r.out;
    const auto v2 = ReadCatalog();
    for (const auto& item : v2.items) {
        const auto& now = v2.bundles[item.bundle].hash;
        // Find is used without a check because both versions hold the same keys; only the content
        // of notes differs.
        const auto& before = v1.bundles[v1.Find(item.key)->bundle].hash;
        if (item.key == "notes") EXPECT_NE(now, before);
        else EXPECT_EQ(now, before) << item.key;
    }
}

TEST_F(ContentToolTest, BuildRefusesBadSourcesSayingWhy) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* says;
    };
    // Each prepare step runs after the tree has been restored and spoils one thing in it. The text
    // beside it is the part of the error message that must name that fault.
    const Case cases[] = {
        {"two files with one key", [&] { work.Write("src/notes.json", "{}"); }, "two source files have the key \"notes\""},
        {"a scene that is not JSON", [&] { work.Write("src/ui/Broken.scene", "{nope"); }, "is not a scene"},
        {"a meta file that is not JSON", [&] { work.Write("src/notes.txt.meta", "nope"); }, "is not JSON"},
        {"a meta file with an unknown type", [&] { work.Write("src/notes.txt.meta", R"({"type": "video"})"); }, "unknown type"},
        {"a pack that is no name", [&] { work.Write("src/notes.txt.meta", R"({"pack": 3})"); }, "\"pack\" must be"},
        {"a folder's pack that is no name", [&] { work.Write("src/ui.meta", R"({"pack": true})"); }, "\"pack\" must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tree is rebuilt for each case. Otherwise notes.json from the first case would still
        // clash with notes.txt, and later cases would fail with the wrong message.
        fs::remove_all(work.Path() / "src");
        SetUp();
        c.prepare();
        auto r = Build("1.0.0");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    auto missing = Tool({"build", (work.Path() / "nothing").string(), Out(), "--version", "1.0.0"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("does not exist"), std::string::npos);
}

// A linked source file is packed under the link's own path, wherever the link leads.
TEST_F(ContentToolTest, ALinkedFileTakesTheKeyOfTheLink) {
    testing_support::TempDir elsewhere;
    elsewhere.Write("shared.txt", "from elsewhere");
    // The first link is absolute and leads out of the source tree. The second is relative and is
    // resolved from src/ui, so ../notes.txt means src/notes.txt.
    fs::create_symlink(elsewhere.Path() / "shared.txt", work.Path() / "src/ui/shared.txt");
    fs::create_symlink("../notes.txt", work.Path() / "src/ui/notes_alias.txt");
    auto r = Build("1.0.0");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto keys = *framework::ReadKeyList(work.Read("out/downLoadAndroid/keys.txt"));
    EXPECT_EQ(keys, (std::vector<std::string>{"HotFix", "logo", "music/theme", "notes", "ui/Main", "ui/notes_alias", "ui/shared"}));
    const auto catalog = ReadCatalog();
    ASSERT_NE(catalog.Find("ui/shared"), nullptr);
    // The size is that of the file the link leads to, 14 bytes, which shows that its content was
    // packed and not the link.
    EXPECT_EQ(catalog.bundles[catalog.Find("ui/shared")->bundle].rawSize, std::string("from elsewhere").size());
}

// A signing key that cannot sign fails the build before anything is published: the folder
// keeps the catalog and signature it had, and still verifies.
TEST_F(ContentToolTest, ABadSigningKeyLeavesThePublishedCatalogAsItWas) {
    ASSERT_EQ(Build("1.0.0").status, 0);
    // The text is kept before the failing builds, since comparing with it afterwards is what shows
    // that nothing was replaced.
    const std::string catalogBefore = work.Read("out/downLoadAndroid/catalog.json");
    struct Case {
        const char* what;
        std::string keyText;
    };
    const Case cases[] = {
        {"not a key", "garbage\n"},
        {"an empty file", ""},  // never taken as "no key": that would publish unsigned
        {"the public key", work.Read("k.pub")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        work.Write("bad.key", c.keyText);
        // Version 2.0.0 differs from the published 1.0.0, so a catalog written by mistake could
        // not equal the old one.
        auto r = Tool({"build", Src(), Out(), "--version", "2.0.0", "--sign-key", (work.Path() / "bad.key").string(), "--pack", "none"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(work.Read("out/downLoadAndroid/catalog.json"), catalogBefore);
        // The published folder must still verify with the first key pair, so the signature has to
        // have survived together with the catalog.
        auto verify = Tool({"verify", Out(), "--trusted-key", Key(".pub")});
        EXPECT_EQ(verify.status, 0) << verify.out;
    }
}

TEST_F(ContentToolTest, VerifySaysWhatIsWrong) {
    ASSERT_EQ(Build("1.0.0").status, 0);
    const auto catalog = ReadCatalog();
    // Both references point into catalog, which stays unchanged to the end of the test although
    // the folder is rebuilt many times.
    const auto& notes = catalog.bundles[catalog.Find("notes")->bundle];
    const auto& hotfix = catalog.bundles[catalog.Find("HotFix")->bundle];
    const std::string notesPath = "out/downLoadAndroid/bundles/" + notes.FileName();
    const std::string hotfixPath = "out/downLoadAndroid/bundles/" + hotfix.FileName();
    // A complete second key pair: its public key is valid but did not sign this catalog.
    testing_support::TempDir otherKey;
    ASSERT_EQ(Tool({"keygen", (otherKey.Path() / "o").string()}).status, 0);

    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string trusted;
        std::string says;
    };
    // The bundles' bytes are kept before any damage, so that each case can start by putting them
    // back.
    const std::string notesBytes = work.Read(notesPath), hotfixBytes = work.Read(hotfixPath);
    // The two bundle faults differ on purpose. Dropping the first byte changes the size, whereas
    // the other noise has the same 700 bytes, so only the hash can tell it apart.
    const Case cases[] = {
        {"another key", [] {}, (otherKey.Path() / "o.pub").string(), "does not verify"},
        {"a bundle cut short", [&] { work.Write(notesPath, notesBytes.substr(1)); }, Key(".pub"), notes.FileName()},
        {"a bundle changed", [&] { work.Write(hotfixPath, content_test::NoiseBytes(700, 1)); }, Key(".pub"), "SHA-256"},
        {"a bundle missing", [&] { fs::remove(work.Path() / hotfixPath); }, Key(".pub"), hotfix.FileName()},
        {"unsigned", [&] { fs::remove(work.Path() / "out/downLoadAndroid/catalog.json.sig"); }, Key(".pub"), "not signed"},
        {"a key not in the catalog", [&] { work.Write("out/downLoadAndroid/keys.txt", R"(["HotFix","ghost"])"); }, Key(".pub"), "\"ghost\""},
        {"VersionInfo offers another version", [&] { EditVersionInfo("2.0.0"); }, Key(".pub"), "is not VersionInfo.json's \"2.0.0\""},
        {"VersionInfo's version is not X.Y.Z", [&] { EditVersionInfo("x.y"); }, Key(".pub"), "\"x.y\" is not X.Y.Z"},
        {"VersionInfo's version is blank", [&] { EditVersionInfo(" "); }, Key(".pub"), "\" \" is not X.Y.Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The build writes the catalog, signature, key list and VersionInfo.json anew, and the two
        // writes after it restore the bundles. Together they undo whatever the previous case
        // damaged.
        ASSERT_EQ(Build("1.0.0").status, 0);
        work.Write(notesPath, notesBytes);
        work.Write(hotfixPath, hotfixBytes);
        c.damage();
        auto r = Tool({"verify", Out(), "--trusted-key", c.trusted});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST_F(ContentToolTest, ServeAnswersThePublishedFolderOnLoopback) {
    ASSERT_EQ(Build("1.0.0").status, 0);
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // address actually used is read from the server's first line.
    const ToolArgv serve({"serve", Out(), "--port", "0"});
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        serve.Exec();
    }
    // The parent gives up its write ends, so that if the server dies, reading gives end of file
    // instead of waiting forever.
    close(out[1]);
    close(err[1]);
    // Reading one byte at a time stops exactly at the line's end and does not wait for more output
    // from a server that keeps running.
    auto readLine = [](int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    // This blocks until the server has printed its address, so the request below cannot be sent
    // before the port is known.
    const std::string line = readLine(out[0]);
    close(out[0]);
    EXPECT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;
    // "/bundles" is eight characters long, hence the 8.
    EXPECT_EQ(line.substr(line.size() - 8), "/bundles");
    auto req = engine::net::WebRequest::Get(line + "/VersionInfo.json");
    net_test::Finish(req);
    EXPECT_TRUE(req.Succeeded()) << req.Error();
    EXPECT_EQ(framework::PrepareConfig::FromJson(req.Text())->version, "1.0.0");
    // The access log: method, path, status, body bytes and time.
    const std::string logged = readLine(err[0]);
    close(err[0]);
    // The byte count must be that of the body the client received. The time that follows varies,
    // so only its unit is checked.
    EXPECT_EQ(logged.rfind("GET /bundles/VersionInfo.json 200 " + std::to_string(req.Text().size()) + " ", 0), 0u) << logged;
    EXPECT_TRUE(logged.ends_with("ms")) << logged;
    // The server must handle the signal and exit with 0. If the signal simply killed it, WIFEXITED
    // would be false and the last check would fail.
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST_F(ContentToolTest, BuildAndVerifyRefuseVersionsThePlayerRefuses) {
    // These have too few or too many parts, empty parts, signs or blanks. 2147483648 is one more
    // than the largest 32-bit signed integer.
    for (const char* version : {"x.y", " ", "1.2", "1.2.3.4", "1..3", "1.2.", ".1.2", "1.2.3 ", "+1.2.3", "1.2.-3", "2147483648.0.0"}) {
        SCOPED_TRACE(version);
        // The rule is checked in three places: the function that decides, the program's usage
        // error, and the exception from the library call.
        EXPECT_FALSE(tomeva::content::IsContentVersion(version));
        auto r = Build(version);
        EXPECT_EQ(r.status, 64) << r.out;
        EXPECT_NE(r.out.find("X.Y.Z"), std::string::npos) << r.out;
        // This test never makes a successful build, so the file can exist only if a refused build
        // wrote it.
        EXPECT_FALSE(fs::exists(work.Path() / "out/VersionInfo.json"));
        tomeva::content::BuildOptions o;
        o.source = Src();
        o.out = Out();
        o.version = version;
        EXPECT_THROW(tomeva::content::BuildContent(o), std::runtime_error);
    }
    // 2147483647 is the largest 32-bit signed integer, so together with the refused number above
    // it this pins down the limit.
    for (const char* version : {"0.0.0", "1.10.300", "2147483647.0.0"}) EXPECT_TRUE(tomeva::content::IsContentVersion(version)) << version;
}

// Every published file's bytes, by path below OUT (the build cache aside).
std::map<std::string, std::string> PublishedFiles(const fs::path& out) {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(out)) {
        // Paths are relative and use forward slashes, so the files of two different output folders
        // can be compared by name.
        const std::string rel = e.path().lexically_relative(out).generic_string();
        if (e.is_regular_file() && rel.rfind(".tomeva-build-cache", 0) != 0) files[rel] = tomeva::content::ReadWholeFile(e.path().string());
    }
    return files;
}

TEST_F(ContentToolTest, AnUnchangedRebuildReusesEveryItemAndPublishesWhatAFreshBuildDoes) {
    for (const char* pack : {"none", "folder"}) {
        SCOPED_TRACE(pack);
        // Each pack mode starts without output or cache, so the first build has nothing to reuse.
        fs::remove_all(Out());
        ASSERT_EQ(Build("1.0.0", {"--pack", pack}).status, 0);
        const auto first = PublishedFiles(Out());
        auto again = Build("1.0.0", {"--pack", pack});
        ASSERT_EQ(again.status, 0) << again.out;
        EXPECT_NE(again.out.find("(0 new)"), std::string::npos) << again.out;
        EXPECT_NE(again.out.find("5 reused from the last build"), std::string::npos) << again.out;
        // The maps hold whole files, so the catalog and its signature must come out the same byte
        // for byte, not only the bundles.
        EXPECT_EQ(PublishedFiles(Out()), first);
        // One changed source: only it is compressed again.
        work.Write("src/notes.txt", std::string(300, 'c'));
        // Of the five items only notes has changed, which leaves four to reuse.
        auto changed = Build("1.0.0", {"--pack", pack});
        EXPECT_NE(changed.out.find("4 reused from the last build"), std::string::npos) << changed.out;
        // What the cache gave is what compressing everything gives.
        const std::string fresh = (work.Path() / "fresh").string();
        fs::remove_all(fresh);
        auto r = Tool({"build", Src(), fresh, "--version", "1.0.0", "--sign-key", Key(".key"), "--pack", pack, "--no-cache"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("0 reused"), std::string::npos) << r.out;
        auto published = PublishedFiles(Out());
        // Only the fresh build's paths are looked up, so bundles of the earlier text still lying
        // in the first folder do not count. A path missing there reads as empty and fails the
        // comparison.
        for (const auto& [path, bytes] : PublishedFiles(fresh)) EXPECT_EQ(published[path], bytes) << path;
        // The original text is put back so that the next pack mode starts from the same source.
        work.Write("src/notes.txt", std::string(300, 'a'));
    }
}

TEST_F(ContentToolTest, ARebuildReplacesAPublishedBundleWhoseBytesDifferFromItsName) {
    for (const char* pack : {"none", "folder"})
        for (const char* cache : {"--pack", "--no-cache"}) {  // "--pack" again: the cache stays on
            SCOPED_TRACE(std::string(pack) + " " + cache);
            fs::remove_all(Out());
            ASSERT_EQ(Build("1.0.0", {"--pack", pack}).status, 0);
            const auto catalog = ReadCatalog();
            const auto& notes = catalog.bundles[catalog.Find("notes")->bundle];
            const std::string path = "out/downLoadAndroid/bundles/" + notes.FileName();
            std::string bytes = work.Read(path);
            bytes[bytes.size() / 2] ^= 0x20;  // same size, other bytes
            work.Write(path, bytes);
            std::vector<std::string> extra = {"--pack", pack};
            // Giving the pack mode a second time has no effect, so that case differs from the
            // other only in leaving the cache on.
            if (std::string(cache) == "--no-cache") extra.push_back(cache);
            else extra.insert(extra.end(), {"--pack", pack});
            auto r = Build("1.0.0", extra);
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("(1 new)"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("1 published bundles held other bytes"), std::string::npos) << r.out;
            // The file at the old path must again hold the bytes its name promises, so repairing
            // it may not give it another name.
            EXPECT_EQ(engine::content::Sha256Hex(work.Read(path)), notes.hash);
            auto verify = Tool({"verify", Out(), "--trusted-key", Key(".pub")});
            EXPECT_EQ(verify.status, 0) << verify.out;
        }
}

// Nothing the build cache says is taken on trust: every reuse is checked against the source.
TEST_F(ContentToolTest, ABuildCacheThatLiesChangesNothingThatIsPublished) {
    ASSERT_EQ(Build("1.0.0", {"--pack", "folder"}).status, 0);
    const auto published = PublishedFiles(Out());
    const std::string cachePath = "out/.tomeva-build-cache/downLoadAndroid.json";
    const auto pristine = nlohmann::json::parse(work.Read(cachePath));
    // The edits below loop over this list. If it were empty they would change nothing, and the
    // test would pass without testing anything.
    ASSERT_EQ(pristine["sources"].size(), 5u);
    const auto catalog = ReadCatalog();
    // This bundle really exists but holds only ui/Main, so for the other items the cache points to
    // a real file with the wrong content.
    const std::string otherBundle = catalog.bundles[catalog.Find("ui/Main")->bundle].hash;
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
    };
    // The huge length is 2 to the power of 64 minus 1, so adding it to any offset above 0 wraps
    // round to a small number. A range check that simply adds the two would let it through.
    const Case cases[] = {
        {"every offset moved", [](nlohmann::json& j) { for (auto& e : j["sources"]) e["offset"] = e["offset"].get<std::uint64_t>() + 1; }},
        {"every length huge", [](nlohmann::json& j) { for (auto& e : j["sources"]) e["length"] = ~0ull; }},
        {"another bundle", [&](nlohmann::json& j) { for (auto& e : j["sources"]) e["bundle"] = otherBundle; }},
        {"a bundle name that is a path", [](nlohmann::json& j) { for (auto& e : j["sources"]) e["bundle"] = "../../VersionInfo.json"; }},
        {"stored said of compressed", [](nlohmann::json& j) { for (auto& e : j["sources"]) e["compression"] = "none"; }},
        {"not the cache's shape", [](nlohmann::json& j) { j = nlohmann::json::array({1, 2}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits its own copy, so the lies do not pile up.
        auto j = pristine;
        c.edit(j);
        work.Write(cachePath, j.dump());
        auto r = Build("1.0.0", {"--pack", "folder"});
        ASSERT_EQ(r.status, 0) << r.out;
        // The build must succeed and also publish the same bytes: a bad cache may cost time but
        // never changes the result.
        EXPECT_EQ(PublishedFiles(Out()), published);
    }
    // A cache that cannot even be parsed has to count as no cache, not as an error.
    work.Write(cachePath, "{not json");
    ASSERT_EQ(Build("1.0.0", {"--pack", "folder"}).status, 0);
    EXPECT_EQ(PublishedFiles(Out()), published);
}

// The keys of each bundle, as sets.
std::set<std::set<std::string>> BundleGroups(const Catalog& catalog) {
    // Items are gathered by bundle index, and the index is then thrown away. The order and
    // numbering of the bundles therefore do not affect the comparison.
    std::map<std::size_t, std::set<std::string>> byBundle;
    for (const auto& item : catalog.items) byBundle[item.bundle].insert(item.key);
    std::set<std::set<std::string>> groups;
    for (auto& [b, keys] : byBundle) groups.insert(keys);
    return groups;
}

TEST_F(ContentToolTest, SmallItemsShareBundlesAsTheStudioChooses) {
    // Keys have no extension, so this table leads from each key back to the source file it has to
    // match.
    const std::map<std::string, std::string> sourceOf = {{"HotFix", "src/HotFix.bytes"}, {"logo", "src/logo.png"},
        {"notes", "src/notes.txt"}, {"ui/Main", "src/ui/Main.scene"}, {"music/theme", "src/music/theme.ogg"}};
    using Groups = std::set<std::set<std::string>>;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::map<std::string, std::string> metas;
        Groups groups;
    };
    // HotFix has 700 bytes, above both the item limit of 600 and the pack size of 400, so it
    // stands alone in both cases. By label, music/theme is apart because it alone carries "music".
    // In the last case the scene's own meta overrides the "none" of its folder and joins notes
    // across folders.
    const Case cases[] = {
        {"by folder", {"--pack", "folder"}, {}, {{"HotFix", "logo", "notes"}, {"music/theme"}, {"ui/Main"}}},
        {"by label", {"--pack", "label"}, {}, {{"HotFix", "logo", "notes", "ui/Main"}, {"music/theme"}}},
        {"none", {}, {}, {{"HotFix"}, {"logo"}, {"notes"}, {"music/theme"}, {"ui/Main"}}},
        {"bigger items alone", {"--pack", "folder", "--pack-item-max", "600"}, {}, {{"HotFix"}, {"logo", "notes"}, {"music/theme"}, {"ui/Main"}}},
        {"packs up to a size", {"--pack", "folder", "--pack-size", "400"}, {}, {{"HotFix"}, {"logo", "notes"}, {"music/theme"}, {"ui/Main"}}},
        {"a file's meta keeps it alone", {"--pack", "folder"}, {{"src/notes.txt.meta", R"({"pack": false})"}},
         {{"HotFix", "logo"}, {"notes"}, {"music/theme"}, {"ui/Main"}}},
        {"folders' metas name one pack", {}, {{"src/ui.meta", R"({"pack": "shared"})"}, {"src/music.meta", R"({"pack": "shared"})"}},
         {{"HotFix"}, {"logo"}, {"notes"}, {"music/theme", "ui/Main"}}},
        {"a file's meta over its folder's", {"--pack", "folder"},
         {{"src/ui.meta", R"({"pack": "none"})"}, {"src/ui/Main.scene.meta", R"({"pack": "shared"})"}, {"src/notes.txt.meta", R"({"pack": "shared"})"}},
         {{"HotFix", "logo"}, {"notes", "ui/Main"}, {"music/theme"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Metas from one case would change the grouping of the next, so sources and output both
        // start anew.
        fs::remove_all(work.Path() / "src");
        fs::remove_all(Out());
        SetUp();
        // The metas are written after SetUp has laid out the tree and before the build that reads
        // them.
        for (const auto& [path, text] : c.metas) work.Write(path, text);
        auto r = Build("1.0.0", c.options);
        ASSERT_EQ(r.status, 0) << r.out;
        const auto catalog = ReadCatalog();
        EXPECT_EQ(BundleGroups(catalog), c.groups);
        // Each item reads back as its source, a packed one from its own range alone.
        for (const auto& item : catalog.items) {
            const auto& b = catalog.bundles[item.bundle];
            const std::string file = (work.Path() / "out/downLoadAndroid/bundles" / b.FileName()).string();
            // An item has its own range exactly when it shares its bundle. ui/Main packed by
            // folder is alone in its pack, so it counts as not packed.
            EXPECT_EQ(item.packed.has_value(), BundleGroups(catalog).count({item.key}) == 0) << item.key;
            std::string raw, error;
            // A packed item is read through its own range and any other as the whole bundle;
            // either way the result must equal the source file.
            const bool ok = item.packed ? engine::content::ReadBundleItem(file, b, *item.packed, true, &raw, &error)
                                        : engine::content::ReadBundle(file, b, true, &raw, &error);
            ASSERT_TRUE(ok) << item.key << ": " << error;
            EXPECT_EQ(raw, work.Read(sourceOf.at(item.key))) << item.key;
        }
        auto verify = Tool({"verify", Out(), "--trusted-key", Key(".pub")});
        EXPECT_EQ(verify.status, 0) << verify.out;
    }
}

TEST_F(ContentToolTest, VerifyReadsEveryPackedItem) {
    ASSERT_EQ(Build("1.0.0", {"--pack", "folder"}).status, 0);
    const auto catalog = ReadCatalog();
    const auto* notes = catalog.Find("notes");
    // The edit below is about an item inside a pack, so the test stops here if notes is not in
    // one.
    ASSERT_TRUE(notes->packed);
    // A catalog that places an item badly, signed again so that only the item is wrong.
    auto j = nlohmann::json::parse(work.Read("out/downLoadAndroid/catalog.json"));
    for (auto& item : j["items"])
        if (item["key"] == "notes") item["rawSize"] = notes->packed->rawSize + 1;
    // The same string is written and signed. Dumping the JSON a second time for the signature
    // would depend on both texts being identical.
    const std::string text = j.dump();
    work.Write("out/downLoadAndroid/catalog.json", text);
    work.Write("out/downLoadAndroid/catalog.json.sig", engine::content::SignDetached(text, work.Read("k.key")));
    auto r = Tool({"verify", Out(), "--trusted-key", Key(".pub")});
    EXPECT_EQ(r.status, 1) << r.out;
    // The signature is valid, so the complaint has to come from reading the item: its size is one
    // byte more than its range really holds.
    EXPECT_NE(r.out.find("\"notes\" in bundle"), std::string::npos) << r.out;
}

// On a terminal the build shows one live line, rewritten in place and ended once.
TEST_F(ContentToolTest, BuildShowsALiveProgressLineOnATerminal) {
    // A pseudo-terminal makes the tool believe it is writing to a real one, while the test reads
    // the other end.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const ToolArgv build({"build", Src(), Out(), "--version", "1.0.0"});
    pid_t pid = fork();
    if (pid == 0) {
        // Only standard error goes to the terminal. Standard output is sent to /dev/null, so the
        // text collected here is the progress line and any errors.
        dup2(slave, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(master);
        build.Exec();
    }
    // While the parent held this end open, the read loop below would not end when the child exits.
    close(slave);
    std::string terminal;
    char buf[4096];
    // On Linux the read fails once the last user of the terminal's other end has gone, so any
    // result of 0 or less ends the loop. Reading comes before waitpid, as a child blocked on a
    // full terminal buffer would never exit.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, static_cast<std::size_t>(n));
    close(master);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << terminal;
    // The carriage return goes back to the start of the line and the escape sequence clears it, so
    // each update overwrites the one before.
    EXPECT_NE(terminal.find("\r\x1b[Kpacking: 1/5 items"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("packing: 5/5 items (100%)"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.back(), '\n');
    // Into a pipe a short build adds no progress lines at all.
    auto plain = Build("1.0.1");
    // Tool joins standard error to its output, so a progress line written to either stream would
    // be found here.
    EXPECT_EQ(plain.out.find("packing:"), std::string::npos) << plain.out;
}

}  // namespace

namespace {

// An ELF header's first 64 bytes naming `machine` (a 64-bit little-endian shared library).
std::string ElfHeader(std::uint16_t machine) {
    // The rest stays zero: this is enough for a check of the machine, but it is not a library that
    // could be loaded.
    std::string b(64, '\0');
    b.replace(0, 4, "\x7f" "ELF");
    b[4] = 2, b[5] = 1, b[6] = 1, b[16] = 3;  // ELFCLASS64, little-endian, version 1, ET_DYN
    // The machine number is two bytes at offset 18, low byte first: 183 is stored as 0xb7 and
    // 0x00.
    b[18] = static_cast<char>(machine & 0xff), b[19] = static_cast<char>(machine >> 8);
    return b;
}

TEST_F(ContentToolTest, FilesBelowAnAbiFolderArePublishedForThatMachineOnly) {
    // The abi folder and the machine's name are not part of the key, so both files become HotFixGo
    // and differ only in their machine.
    work.Write("src/abi/x86_64/HotFixGo.bytes", ElfHeader(62) + "x86 module");
    work.Write("src/abi/arm64-v8a/HotFixGo.bytes", ElfHeader(183) + "arm module");
    // Neither file has a meta, so both carry only the label "all" and packing by label would
    // otherwise put them together.
    ASSERT_EQ(Build("1.0.0", {"--pack", "label"}).status, 0);
    const Catalog c = Catalog::Parse(work.Read("out/downLoadAndroid/catalog.json"));
    std::map<std::string, std::size_t> bundleOf;
    for (const auto& item : c.items)
        if (item.key == "HotFixGo") bundleOf[item.abi] = item.bundle;
    ASSERT_EQ(bundleOf.size(), 2u) << "one entry per machine";
    EXPECT_NE(bundleOf["x86_64"], bundleOf["arm64-v8a"]) << "two machines never share a bundle, even packed by label";
    // 64 bytes of header and the 10 of "arm module": the bundle holds this one item and nothing
    // else.
    EXPECT_EQ(c.bundles[bundleOf["arm64-v8a"]].rawSize, 64u + 10u);
    const auto keys = nlohmann::json::parse(work.Read("out/downLoadAndroid/keys.txt")).get<std::vector<std::string>>();
    // The key list names what can be asked for, so two entries for two machines still give one
    // key.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "HotFixGo"), 1);

    struct Case {
        const char* file;
        std::string bytes;
        const char* says;
    };
    // In the first case the header names another machine than the folder does, and in the second
    // the folder is no known machine. The third relies on the two HotFixGo files from above still
    // being there, because a file for all machines may not share their key.
    const Case refused[] = {
        {"src/abi/arm64-v8a/Lib.bytes", ElfHeader(62), "is a library for x86_64 (ELF machine 62), not for arm64-v8a"},
        {"src/abi/mips/Lib.bytes", "x", "which is no ABI name (arm64-v8a, x86_64, armeabi-v7a, x86)"},
        {"src/HotFixGo.bytes", "x", "is both for every machine"},
    };
    for (const Case& r : refused) {
        SCOPED_TRACE(r.file);
        const fs::path file = work.Write(r.file, r.bytes);
        RunResult run = Build("1.0.1");
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.out.find(r.says), std::string::npos) << run.out;
        // The refused file is removed, so that the next case is refused for its own fault and not
        // for this one.
        fs::remove(file);
    }
}

}  // namespace
