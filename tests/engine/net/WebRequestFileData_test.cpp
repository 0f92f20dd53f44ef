/*
 * Tests the two hooks a file download offers, against a local test server that can cut a transfer
 * or ignore a range request. The data hook gets each chunk with its file offset, and a Seen
 * recorder rebuilds the file from those calls to compare it with the served body. The place hook
 * gets the finished .part file and either moves it away or refuses it. Resume cases take two
 * requests on the same target: the first is cut and leaves its part behind, the second continues
 * or starts over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/net/WebRequest.h"
#include "tests/support/NetTestKit.h"

using engine::net::WebRequest;
using tomeva::content::Fault;

namespace {

// Records what the file-data hook saw: the bytes in file order, rebuilt from the offsets.
struct Seen {
    std::string file;  // the bytes from the first offset seen on
    std::vector<std::uint64_t> offsets;
    bool gap = false;  // a chunk that did not continue the one before
    void operator()(std::uint64_t offset, const char* data, std::size_t n) {
        if (offset == 0) file.clear();
        // The next chunk must begin where the bytes held so far end. With a first offset of 100000
        // and 50000 bytes held, that is 150000. Offset 0 is exempt because it means the file
        // starts over, which is why the bytes are cleared above.
        if (!offsets.empty() && offset != 0 && offset != offsets.front() + file.size()) gap = true;
        offsets.push_back(offset);
        file.append(data, n);
    }
};

std::string Body() {
    std::string s(300 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes. The second term changes every 1000 bytes, so a chunk
    // resumed at a wrong offset doesn't match by chance.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 1000);
    return s;
}

TEST(WebRequestFileData, SeesEveryByteOnceInOrderAcrossResumeAndRestart) {
    net_test::ServerFixture fx;
    const std::string body = Body();
    fx.dir.Write("f.bin", body);
    const std::string target = (fx.dir.Path() / "dl.bin").string();

    struct Case {
        const char* what;
        Fault second;     // the answer to the retry
        bool fromZero;    // the retry starts the file over
    };
    for (const Case& c : {Case{"resumed", Fault{}, false}, Case{"range ignored", Fault::IgnoreRange(), true}}) {
        SCOPED_TRACE(c.what);
        // Both cases use the same target and server, so the file and the faults of the case before
        // have to go first.
        std::filesystem::remove(target);
        fx.server.ClearFaults();
        // The fault is used up by one request, so the first download is cut and the retry is not.
        fx.server.SetFault(fx.Path("f.bin"), Fault::DropMidBody().Times(1));
        // Shared, because the hook is stored as a copy in the options: a Seen captured by value
        // would fill up where the test can't read it.
        auto seen = std::make_shared<Seen>();
        engine::net::WebRequestOptions o;
        o.downloadPath = target;
        o.resume = true;
        o.onFileData = [seen](std::uint64_t off, const char* d, std::size_t n) { (*seen)(off, d, n); };
        auto first = WebRequest::Get(fx.Url("f.bin"), o);
        net_test::Finish(first);
        ASSERT_FALSE(first.Succeeded());
        const std::size_t kept = seen->file.size();
        // Something must have arrived before the cut, otherwise a resumed retry and a fresh one
        // would both start at offset 0.
        ASSERT_GT(kept, 0u);
        EXPECT_EQ(seen->file, body.substr(0, kept));

        fx.server.SetFault(fx.Path("f.bin"), c.second);
        // A second recorder keeps the retry's chunks apart, so its first offset shows where the
        // server's answer began.
        auto resumed = std::make_shared<Seen>();
        o.onFileData = [resumed](std::uint64_t off, const char* d, std::size_t n) { (*resumed)(off, d, n); };
        auto second = WebRequest::Get(fx.Url("f.bin"), o);
        net_test::Finish(second);
        ASSERT_TRUE(second.Succeeded()) << second.Error();
        ASSERT_FALSE(resumed->offsets.empty());
        EXPECT_EQ(resumed->offsets.front(), c.fromZero ? 0u : kept);
        EXPECT_FALSE(seen->gap);
        EXPECT_FALSE(resumed->gap);
        // A resumed retry delivers just the rest, so both recordings are joined. A retry that
        // starts over delivers the whole body, and the first recording must not be counted again.
        const std::string whole = c.fromZero ? resumed->file : seen->file + resumed->file;
        EXPECT_EQ(whole, body);
    }
}

TEST(WebRequestFileData, AThrowingHookFailsTheDownload) {
    net_test::ServerFixture fx;
    fx.dir.Write("f.bin", Body());
    engine::net::WebRequestOptions o;
    o.downloadPath = (fx.dir.Path() / "dl.bin").string();
    // The exception must end as a DataError result of this request, with nothing left at the
    // download path.
    o.onFileData = [](std::uint64_t, const char*, std::size_t) { throw std::runtime_error("no"); };
    auto r = WebRequest::Get(fx.Url("f.bin"), o);
    net_test::Finish(r);
    EXPECT_EQ(r.Result(), engine::net::WebRequestResult::DataError);
    EXPECT_FALSE(std::filesystem::exists(o.downloadPath));
}

// The caller places the finished file itself (one rename to where it keeps it), or refuses it;
// a refused file never stays behind, not even with resume on, so it is not continued later.
TEST(WebRequestPlaceFile, TheCallerMovesTheWholeFileOrRefusesIt) {
    net_test::ServerFixture fx;
    const std::string body = Body();
    fx.dir.Write("f.bin", body);
    const std::string target = (fx.dir.Path() / "dl.bin").string();
    const std::string kept = (fx.dir.Path() / "kept.bin").string();
    struct Case {
        const char* what;
        bool resumed;  // the first attempt was cut and left a .part
        // Returns an empty text when the file was placed, or the reason for refusing it.
        std::function<std::string(const std::string&, std::uint64_t)> place;
        const char* refusal;  // the request's error; null: placed
    };
    auto moveToKept = [&](const std::string& part, std::uint64_t) {
        // Renaming takes the .part file away. Both paths lie in the same folder, as a rename can't
        // cross file systems.
        std::filesystem::rename(part, kept);
        return std::string();
    };
    auto refuse = [](const std::string&, std::uint64_t) { return std::string("wrong bytes"); };
    auto fail = [](const std::string&, std::uint64_t) -> std::string { throw std::runtime_error("disk gone"); };
    const Case cases[] = {
        {"placed", false, moveToKept, nullptr},
        {"placed after a resume", true, moveToKept, nullptr},
        {"refused", false, refuse, "wrong bytes"},
        {"refused after a resume", true, refuse, "wrong bytes"},
        {"throws", false, fail, "disk gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file kept by an earlier case would make the refusal check below fail.
        std::filesystem::remove(kept);
        fx.server.ClearFaults();
        engine::net::WebRequestOptions o;
        o.downloadPath = target;
        o.resume = true;
        // This request has no placeFile yet. It uses up the single fault and leaves a .part file
        // for the next request to continue.
        if (c.resumed) {
            fx.server.SetFault(fx.Path("f.bin"), Fault::DropMidBody().Times(1));
            auto cut = WebRequest::Get(fx.Url("f.bin"), o);
            net_test::Finish(cut);
            ASSERT_FALSE(cut.Succeeded());
            ASSERT_TRUE(std::filesystem::exists(target + ".part"));
        }
        std::vector<std::pair<std::string, std::uint64_t>> calls;
        o.placeFile = [&](const std::string& part, std::uint64_t size) {
            calls.emplace_back(part, size);
            // The file must already have its full length on disk when the hook is called, before
            // the case moves or refuses it.
            EXPECT_EQ(std::filesystem::file_size(part), size);
            return c.place(part, size);
        };
        auto r = WebRequest::Get(fx.Url("f.bin"), o);
        net_test::Finish(r);
        // Fatal, because the lines below index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, target + ".part");
        // The size is that of the whole file, 307200 bytes, also after a resume, where the second
        // request fetched just the rest.
        EXPECT_EQ(calls[0].second, body.size());
        EXPECT_FALSE(std::filesystem::exists(target));  // never renamed by the request itself
        EXPECT_FALSE(std::filesystem::exists(target + ".part"));
        EXPECT_FALSE(std::filesystem::exists(target + ".part.meta"));
        if (c.refusal) {
            // A returned reason and a thrown exception end alike, and the text of either must
            // reach the request's error.
            EXPECT_EQ(r.Result(), engine::net::WebRequestResult::DataError);
            EXPECT_NE(r.Error().find(c.refusal), std::string::npos) << r.Error();
            EXPECT_FALSE(std::filesystem::exists(kept));
        } else {
            ASSERT_TRUE(r.Succeeded()) << r.Error();
            EXPECT_EQ(fx.dir.Read("kept.bin"), body);
        }
    }
}

}  // namespace
