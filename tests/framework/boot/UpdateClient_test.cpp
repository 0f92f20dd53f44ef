// The update client's check against content published by the real tool on a loopback server with
// faults: it takes or refuses a catalog exactly as the cold update's check does, and a remote file
// longer than its cap is refused unread.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/content/ContentSystem.h"
#include "engine/content/Signing.h"
#include "engine/loader/Machine.h"
#include "framework/boot/UpdateClient.h"
#include "tests/framework/boot/BootTestKit.h"

namespace {

using engine::content::ContentSystem;
using engine::content::OperationStatus;
using framework::UpdateCheck;
using framework::UpdateClient;
using framework::UpdateStatus;
using tomeva::content::Fault;

class UpdateClientTest : public ::testing::Test {
protected:
    boot_test::BootWorld world;

    void SetUp() override {
        UpdateClient::Reset();
        world.AddGameItems(boot_test::ModuleBytes("good"));
        world.Publish("1.1.1");  // the device holds nothing yet, so 1.1.1 is newer
    }
    void TearDown() override { UpdateClient::Reset(); }

    // One update check; none when it had not ended after `maxFrames` frames.
    std::optional<UpdateCheck> Check(int maxFrames = 3000) {
        auto out = engine::SpawnWithResult(UpdateClient::CheckForUpdate());
        if (!world.PumpUntil([&] { return out->done; }, maxFrames)) return std::nullopt;
        if (out->error) std::rethrow_exception(out->error);
        return out->value;
    }
    // The cold update's catalog check of the same folder: its error, empty when it took the catalog.
    std::string ColdUpdateCheck() {
        auto check = ContentSystem::CheckForCatalogUpdates("1.1.1");
        EXPECT_TRUE(world.PumpUntil([&] { return check.IsDone(); }));
        if (check.Status() == OperationStatus::Succeeded) return {};
        return check.Error().empty() ? "failed" : check.Error();
    }
    std::string Served(const std::string& relative) const { return world.content.dir.Read("downLoadAndroid/" + relative); }
    void Serve(const std::string& relative, const std::string& bytes) const {
        world.content.dir.Write("downLoadAndroid/" + relative, bytes);
    }
    // Publishes `catalog` as 1.1.1, signed with the publisher's key, in both forms.
    void ServeSigned(const nlohmann::json& catalog) const {
        const std::string json = catalog.dump();
        const std::string sig = engine::content::SignDetached(json, world.keys.Read("content.key"));
        Serve("catalog.json", json);
        Serve("catalog.json.sig", sig);
        Serve(engine::content::SignedCatalogName("1.1.1"), engine::content::SignedCatalogText(json, sig));
    }
    std::string SignedName() const { return engine::content::SignedCatalogName("1.1.1"); }
};

std::string OtherMachine() {
    for (const auto& m : engine::KnownMachines())
        if (m.abi != engine::RunningMachine().abi) return std::string(m.abi);
    return "none";
}

// Whatever the server holds, the update check and the cold update's check come to one verdict:
// both take the catalog (Available), or both refuse it for the same reason.
TEST_F(UpdateClientTest, TheUpdateCheckTakesOrRefusesACatalogAsTheColdUpdateDoes) {
    // The catalog and signature pair of an older publish, for an edge cache that kept them.
    const std::string published = Served("catalog.json"), publishedSig = Served("catalog.json.sig");
    const std::string publishedSigned = Served(SignedName());
    nlohmann::json older = nlohmann::json::parse(published);
    older["version"] = "1.1.0";
    const std::string olderJson = older.dump();

    struct Case {
        const char* what;
        std::function<void()> serve;
        const char* refusal;  // nullptr: taken
    };
    const Case cases[] = {
        {"as published", [] {}, nullptr},
        {"the pair of an older publish beside the version's signed file",
         [&] {
             Serve("catalog.json", olderJson);
             Serve("catalog.json.sig", engine::content::SignDetached(olderJson, world.keys.Read("content.key")));
         },
         nullptr},
        {"no signed file (a folder published before it existed)", [&] { std::filesystem::remove(world.content.dir.Path() / "downLoadAndroid" / SignedName()); },
         nullptr},
        {"the signed file answered 403 by an object store",
         [&] { world.content.server.SetFault(world.content.Path("downLoadAndroid/" + SignedName()), Fault::Status(403, "<Error>AccessDenied</Error>")); },
         nullptr},
        {"the signed file's catalog changed after signing",
         [&] {
             std::string text = publishedSigned;
             text[text.find("1.1.1")] = ' ';
             Serve(SignedName(), text);
         },
         "does not verify"},
        {"the game module published for another machine only",
         [&] {
             nlohmann::json catalog = nlohmann::json::parse(published);
             for (auto& item : catalog["items"])
                 if (item["key"] == "HotFixGo") item["abi"] = OtherMachine();
             ServeSigned(catalog);
         },
         "holds nothing of this device's machine"},
        {"older than the highest version this device accepted", [] { ContentSystem::RaiseHighestAcceptedVersion("1.1.5"); },
         "older than version 1.1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Serve("catalog.json", published);
        Serve("catalog.json.sig", publishedSig);
        Serve(SignedName(), publishedSigned);
        world.content.server.ClearFaults();
        world.TrustKey((world.keys.Path() / "content.pub").string());
        std::filesystem::remove(ContentSystem::VersionRecordFile());
        c.serve();

        std::optional<UpdateCheck> check = Check();
        ASSERT_TRUE(check);
        const std::string cold = ColdUpdateCheck();
        if (!c.refusal) {
            EXPECT_EQ(check->status, UpdateStatus::Available) << check->message;
            EXPECT_GT(check->downloadBytes, 0);
            EXPECT_EQ(cold, "");
        } else {
            EXPECT_EQ(check->status, UpdateStatus::Refused) << check->message;
            EXPECT_NE(check->message.find(c.refusal), std::string::npos) << check->message;
            EXPECT_NE(cold.find(c.refusal), std::string::npos) << cold;
        }
        EXPECT_EQ(check->version, "1.1.1");
    }
}

// A server that answers a small file with far more than it can hold: the check refuses it with
// the file and its cap named, at once or as soon as the cap is passed, instead of reading a body
// that (dripped one byte a second) would take days to end.
TEST_F(UpdateClientTest, AnAnswerLongerThanItsFileTakesIsRefusedUnread) {
    const std::string hugeRecord = R"({"version": "1.1.1", "pad": ")" + std::string(1 << 20, 'x') + R"("})";
    const std::string hugeSignature(1 << 20, 'a');
    auto dripped = [](const std::string& body, bool withLength, int ms) {
        Fault f = Fault::Status(200, body, "application/octet-stream");
        f.dripMs = ms;
        f.chunked = !withLength;
        return f;
    };
    struct Case {
        const char* what;
        std::string path;  // under the base URL
        Fault fault;
        std::uint64_t maxCatalogBytes;  // 0: the default
        const char* says;
    };
    const Case cases[] = {
        {"VersionInfo.json announced at 1 MB", "VersionInfo.json", dripped(hugeRecord, true, 1000), 0,
         "VersionInfo.json is longer than the 65536 bytes"},
        {"VersionInfo.json of 1 MB without a length", "VersionInfo.json", [&] {
             Fault f = dripped(hugeRecord, false, 0);
             f.truncate = true;  // and never ended properly: read to the end it would be a lost connection
             return f;
         }(), 0, "VersionInfo.json is longer than the 65536 bytes"},
        {"the signature announced at 1 MB", "downLoadAndroid/catalog.json.sig", dripped(hugeSignature, true, 1000), 0,
         "catalog.json.sig is longer than the 512 bytes"},
        {"the signature dripped without a length", "downLoadAndroid/catalog.json.sig", dripped(hugeSignature, false, 1), 0,
         "catalog.json.sig is longer than the 512 bytes"},
        {"a catalog larger than this device takes", "", Fault{}, 1024, "catalog-1.1.1.signed is longer than the 1536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.content.server.ClearFaults();
        if (!c.path.empty()) world.content.server.SetFault(world.content.Path(c.path), c.fault);
        auto settings = ContentSystem::Settings();
        settings.maxCatalogBytes = c.maxCatalogBytes;
        ContentSystem::Configure(settings);

        std::optional<UpdateCheck> check = Check();
        ASSERT_TRUE(check) << "the check read on";
        EXPECT_EQ(check->status, UpdateStatus::Refused) << check->message;
        EXPECT_NE(check->message.find(c.says), std::string::npos) << check->message;
        EXPECT_NE(check->message.find("refused unread"), std::string::npos) << check->message;
    }
}

}  // namespace
