// Content published for several machines, through the real tool, the real player and the
// loopback server: the device takes its own machine's game module and never fetches another's; a
// catalog without its machine and a module of another machine are refused, naming the machines.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/loader/Machine.h"
#include "engine/loader/MetadataImage.h"
#include "tests/apps/tomeva-player/PlayerProcess.h"
#include "tests/apps/tomeva-player/PublishedContent.h"

namespace fs = std::filesystem;
using player_test::PlayerRun;
using player_test::ReadText;
using player_test::RunPlayer;
using player_test::RunProgram;
using player_test::Tool;

namespace {

// The other 64-bit machine this project builds for, seen from the running one.
const engine::MachineKind& OtherMachine() {
    return *engine::MachineForAbi(engine::RunningMachine().abi == "x86_64" ? "arm64-v8a" : "x86_64");
}

class PlayerMachinesTest : public player_test::PublishedContentTest {
public:
    std::string Module() const { return ReadText(fs::path(BOOT_TEST_MODULE_DIR) / "libboot_test_module_good.so"); }
    // The module's bytes with the other machine in their header: what a build for it looks like
    // to everything before the loader maps it.
    std::string OtherMachineModule() const {
        std::string b = Module();
        const std::uint16_t machine = OtherMachine().elfMachine;
        std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_machine), &machine, 2);
        return b;
    }
    // Publishes `modules` (folder below the source -> bytes) as HotFix and HotFixGo, with the
    // metadata images for every machine.
    void PublishModules(const std::vector<std::pair<std::string, std::string>>& modules) {
        for (const auto& [folder, bytes] : modules) {
            source.Write(folder + "HotFix.bytes", bytes);
            source.Write(folder + "HotFixGo.bytes", bytes);
        }
        for (const std::string& name : engine::AbiLibraryNames()) source.Write(name + ".bytes", engine::MakeMetadataImage(name));
        ASSERT_EQ(Tool("build " + source.Str() + " " + published.Str() + " --version 1.1.0 --sign-key " + (keys.Path() / "k.key").string()), 0);
    }
    // The bundle file of `key` for `abi` in the published catalog.
    std::string BundleOf(const std::string& key, std::string_view abi) const {
        auto c = nlohmann::json::parse(ReadText(published.Path() / "downLoadAndroid/catalog.json"));
        for (const auto& item : c["items"])
            if (item["key"] == key && item.value("abi", "") == abi) return c["bundles"][item["bundle"].get<std::size_t>()]["hash"];
        return "";
    }
    bool Fetched(const std::string& bundleHash) const {
        for (const auto& e : server.RequestLog())
            if (e.path.find(bundleHash) != std::string::npos) return true;
        return false;
    }
};

TEST_F(PlayerMachinesTest, TheDeviceStartsItsOwnMachinesModuleAndNeverFetchesAnothers) {
    const std::string own(engine::RunningMachine().abi), other(OtherMachine().abi);
    ASSERT_NO_FATAL_FAILURE(PublishModules({{"abi/" + own + "/", Module()}, {"abi/" + other + "/", OtherMachineModule()}}));
    const std::string ownBundle = BundleOf("HotFixGo", own), otherBundle = BundleOf("HotFixGo", other);
    ASSERT_FALSE(ownBundle.empty());
    ASSERT_FALSE(otherBundle.empty());
    ASSERT_NE(ownBundle, otherBundle);

    PlayerRun run = RunPlayer(PlayerArgs());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.Printed("game module started after the cold update")) << run.output;
    EXPECT_TRUE(Fetched(ownBundle));
    EXPECT_FALSE(Fetched(otherBundle)) << "the device fetched the " << other << " module";
    EXPECT_EQ(ReadText(data.Path() / "dll/HotFixGo.bytes"), Module());
    // Nothing of the other machine is kept either.
    for (const auto& e : fs::recursive_directory_iterator(data.Path()))
        EXPECT_EQ(e.path().filename().string().find(otherBundle), std::string::npos) << e.path();
}

TEST_F(PlayerMachinesTest, ACatalogWithoutThisMachineOrAModuleOfAnotherMachineIsRefusedNamingTheMachines) {
    const std::string own(engine::RunningMachine().abi), other(OtherMachine().abi);
    const std::string here = std::string(engine::RunningMachine().elfName) + " (ELF machine " +
                             std::to_string(engine::RunningMachine().elfMachine) + ")";
    const std::string there = std::string(OtherMachine().elfName) + " (ELF machine " + std::to_string(OtherMachine().elfMachine) + ")";
    struct Case {
        const char* what;
        std::string folder;  // where the other machine's module is published
        std::string says;
    };
    const Case cases[] = {
        {"published only for the other machine", "abi/" + other + "/",
         "it holds nothing of this device's machine " + own + ": \"HotFix\" is published for " + other + " only"},
        {"the other machine's module published for every machine", "",
         "refused: built for another machine: it is " + there + ", this player runs " + here},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(source.Path());
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        ASSERT_NO_FATAL_FAILURE(PublishModules({{c.folder, OtherMachineModule()}}));
        PlayerRun run = RunPlayer(PlayerArgs());
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(run.Printed(c.says)) << run.output;
        EXPECT_FALSE(run.Printed("game module started")) << run.output;
    }
}

#ifdef TOMEVA_HOST_BUILD_DIR
// The aarch64 build plays both devices: this build's player under the emulator, and the x86_64
// build's player (from `make test`, in TOMEVA_HOST_BUILD_DIR) natively, each with its own build's
// game module, against one published folder on one server.
TEST_F(PlayerMachinesTest, AnX86_64AndAnAarch64DeviceStartFromOneServerEachFetchingOnlyItsOwnModule) {
    const fs::path host = TOMEVA_HOST_BUILD_DIR;
    const fs::path hostPlayer = host / "apps/tomeva-player/tomeva-player";
    const fs::path hostModule = host / "tests/framework/boot/modules/libboot_test_module_good.so";
    if (!fs::exists(hostPlayer) || !fs::exists(hostModule))
        GTEST_SKIP() << "no x86_64 build in " << host << " to play the x86_64 device (" << hostPlayer.filename().string()
                     << " and " << hostModule.filename().string() << " come from `make test`)";
    ASSERT_EQ(engine::RunningMachine().abi, "arm64-v8a");
    const std::string x86Module = ReadText(hostModule), armModule = Module();
    ASSERT_EQ(engine::ReadElfMachine(x86Module), (engine::ElfMachine{EM_X86_64, true})) << hostModule;
    ASSERT_EQ(engine::ReadElfMachine(armModule), (engine::ElfMachine{EM_AARCH64, true}));
    ASSERT_NO_FATAL_FAILURE(PublishModules({{"abi/x86_64/", x86Module}, {"abi/arm64-v8a/", armModule}}));

    struct Device {
        std::string abi, other;
        std::vector<std::string> program;  // the words that start its player
        const std::string& module;
    };
    const Device devices[] = {
        {"x86_64", "arm64-v8a", {hostPlayer.string()}, x86Module},
        {"arm64-v8a", "x86_64", testing_support::BuiltProgramArgv(TOMEVA_PLAYER), armModule},
    };
    for (const Device& d : devices) {
        SCOPED_TRACE(d.abi + " device");
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        server.ClearLog();
        std::vector<std::string> argv = d.program;
        for (std::string& a : PlayerArgs()) argv.push_back(std::move(a));
        PlayerRun run = RunProgram(argv);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.Printed("game module started after the cold update")) << run.output;
        for (const char* key : {"HotFix", "HotFixGo"}) {
            const std::string own = BundleOf(key, d.abi), other = BundleOf(key, d.other);
            ASSERT_FALSE(own.empty()) << key;
            ASSERT_NE(own, other) << key;
            EXPECT_TRUE(Fetched(own)) << key;
            EXPECT_FALSE(Fetched(other)) << "the " << d.abi << " device fetched the " << d.other << " " << key;
            for (const auto& e : fs::recursive_directory_iterator(data.Path()))
                EXPECT_EQ(e.path().filename().string().find(other), std::string::npos) << e.path();
        }
        EXPECT_EQ(ReadText(data.Path() / "dll/HotFixGo.bytes"), d.module);
    }
}
#endif

}  // namespace
