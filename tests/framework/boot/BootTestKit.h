#pragma once
// The boot tests' world: a data directory, a loopback content server, the boot scene's nodes that
// Main needs (the log viewer child and the error line), and a frame pump.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/content/ContentSystem.h"
#include "engine/content/Signing.h"
#include "engine/core/Application.h"
#include "engine/loader/MetadataImage.h"
#include "framework/content/AssetBundleManager.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/LogViewer.h"
#include "engine/core/Node.h"
#include "engine/net/WebRequest.h"
#include "engine/ui/Text.h"
#include "framework/boot/Main.h"
#include "framework/events/DelayEvents.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"
#include "framework/util/ExtendMethodsCore_Hash.h"
#include "tests/support/Emulator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestKit.h"
#include "tests/support/TempDir.h"

namespace boot_test {

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of one of the test modules ("good", "throws", "nomethods", "notypes").
inline std::vector<std::uint8_t> ModuleBytes(const std::string& variant) {
    return ReadBytes(std::filesystem::path(BOOT_TEST_MODULE_DIR) / ("libboot_test_module_" + variant + ".so"));
}

class BootWorld {
public:
    testing_support::TempDir data;      // the player's data and persistent directory
    net_test::ServerFixture content;    // the content server, under /bundles
    testing_support::LogCapture logs;
    framework::Main* main = nullptr;
    engine::Node* errorLine = nullptr;

    BootWorld() {
        engine::FrameLoop::ResetWorld();
        engine::Application::SetDataPath(data.Str());
        engine::Application::SetPersistentDataPath((data.Path() / "persistent").string());
        framework::EUtil::ResetCachedPaths();
        engine::Application::SetVersion("1.1.0");
        engine::net::WebRequestSettings s;
        s.stallTimeout = 3;
        saved_ = engine::net::WebRequest::DefaultSettings();
        engine::net::WebRequest::SetDefaultSettings(s);
        framework::Main::IsProd = false;
        framework::Main::defaultRemoteBundlePath = content.server.BaseUrl();
        framework::Main::remoteBundlePath = framework::Main::defaultRemoteBundlePath;
        framework::Main::debugRemoteBundlePath = content.server.Origin();  // no DebugInfo.json there
        framework::Main::downLoadDirectory.clear();
        engine::content::ContentSystem::Reset();
        framework::AssetBundleManager::ResetForTests();
    }
    ~BootWorld() {
        engine::FrameLoop::ResetWorld();
        engine::net::WebRequest::SetDefaultSettings(saved_);
        framework::Main::IsProd = true;
        framework::DebugLogger::IsLogger = false;
        engine::Application::SetDataPath("");
        engine::Application::SetPersistentDataPath("");
        framework::EUtil::ResetCachedPaths();
        engine::content::ContentSystem::Reset();
        framework::AssetBundleManager::ResetForTests();
    }

    // Writes a file under the data directory.
    void Store(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories((data.Path() / relative).parent_path());
        std::ofstream(data.Path() / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Store(const std::string& relative, const std::string& text) const {
        Store(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(data.Path() / relative); }
    std::string Read(const std::string& relative) const { return data.Read(relative); }

    // A stored module as the cold update leaves it: bytes, digest, the key list (here of a device
    // whose catalog is the empty built-in one) and version.
    void StoreModule(const std::vector<std::uint8_t>& bytes, const std::string& version) const {
        Store("dll/HotFixGo.bytes", bytes);
        Store("dll/HotFixGo.bytes.digest", framework::Main::CachedModuleDigest(bytes));
        const std::string keyList = framework::AssetBundleManager::KeyListPath();
        std::filesystem::create_directories(std::filesystem::path(keyList).parent_path());
        std::ofstream(keyList) << R"({"keys": [], "catalog": ")" << engine::content::Sha256Hex("") << R"("})";
        Store("dll/version.text", version);
    }

    // The boot controller's node with its log viewer child (unless told not to) and an error line.
    void CreateBoot(bool withLogViewer = true) {
        engine::Node* node = engine::Node::Create("Main");
        if (withLogViewer) engine::Node::Create("LogViewer", node)->AddComponent<engine::LogViewer>();
        errorLine = engine::Node::Create("ErrorLine");
        errorLine->SetActive(false);
        main = node->AddComponent<framework::Main>();
        main->SetErrorLine(errorLine->AddComponent<engine::Text>());
    }

    // Frames of 1/30 s until `done` holds; false when the cap ran out.
    bool PumpUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        return net_test::PumpUntil(done, maxFrames, [] { engine::FrameLoop::Step(1.0 / 30); }) > 0;
    }
    void PumpFrames(int frames) {
        for (int i = 0; i < frames; ++i) {
            engine::FrameLoop::Step(1.0 / 30);
            engine::net::WebRequest::PollAll();
        }
    }

    // --- content published by the real content tool

    // Source files of the next publication, by relative path ("HotFix.bytes" is the key "HotFix").
    testing_support::TempDir source;
    testing_support::TempDir keys;

    // The items a game publishes: the module as "HotFix" and "HotFixGo", the eight metadata images.
    void AddGameItems(const std::vector<std::uint8_t>& module) const {
        WriteSource("HotFix.bytes", module);
        WriteSource("HotFixGo.bytes", module);
        for (const std::string& name : framework::Main::aotDlls) {
            std::string image = engine::MakeMetadataImage(name);
            WriteSource(name + ".bytes", std::vector<std::uint8_t>(image.begin(), image.end()));
        }
    }
    void WriteSource(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories((source.Path() / relative).parent_path());
        std::ofstream(source.Path() / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Builds and signs the source folder into the served folder with `tomeva-content build`, and
    // has the content system trust the key it was signed with.
    void Publish(const std::string& version) {
        if (!std::filesystem::exists(keys.Path() / "content.key")) {
            ASSERT_EQ(Tool("keygen " + (keys.Path() / "content").string()), 0);
        }
        ASSERT_EQ(Tool("build " + source.Str() + " " + content.dir.Str() + " --version " + version + " --sign-key " +
                       (keys.Path() / "content.key").string()),
                  0);
        TrustKey((keys.Path() / "content.pub").string());
    }
    void TrustKey(const std::string& file, const std::string& builtInCatalog = "") const {
        engine::content::ContentSettings settings;
        settings.trustedKeyFile = file;
        settings.builtInCatalog = builtInCatalog;
        settings.remoteUrl = [] { return framework::Main::remoteBundlePath + "/" + framework::Main::downLoadDirectory; };
        engine::content::ContentSystem::Configure(settings);
    }
    static int Tool(const std::string& args) {
        std::string command = testing_support::BuiltProgramCommand(TOMEVA_CONTENT_TOOL) + " " + args + " > /dev/null 2>&1";
        return std::system(command.c_str());
    }

private:
    engine::net::WebRequestSettings saved_;
};

}  // namespace boot_test
