#pragma once
// Content published by the real tool for the player tests: a boot test module under "HotFix" and
// "HotFixGo" with the eight metadata images, signed with a key made for the test and served by the
// loopback content server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/loader/MetadataImage.h"
#include "tests/support/Emulator.h"
#include "tests/support/TempDir.h"

namespace player_test {

inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built tomeva-content with `args`; its exit status.
inline int Tool(const std::string& args) {
    return std::system((testing_support::BuiltProgramCommand(TOMEVA_CONTENT_TOOL) + " " + args + " > /dev/null 2>&1").c_str());
}

class PublishedContentTest : public ::testing::Test {
public:  // case tables reach in
    testing_support::TempDir source, published, keys, data;
    tomeva::content::ContentServer server{[this] {
        tomeva::content::ContentServerOptions o;
        o.root = published.Str();
        o.keepAliveSeconds = 0;
        return o;
    }()};

    void SetUp() override {
        ASSERT_EQ(Tool("keygen " + (keys.Path() / "k").string()), 0);
        ASSERT_TRUE(server.Start());
    }
    // Publishes the boot test module `moduleVariant` ("good", ...) as content version `version`.
    // `padding` bytes that do not compress after the module's end make its bundle a big one.
    void Publish(const std::string& moduleVariant, const std::string& version = "1.1.0", std::size_t padding = 0) {
        namespace fs = std::filesystem;
        fs::path module = fs::path(BOOT_TEST_MODULE_DIR) / ("libboot_test_module_" + moduleVariant + ".so");
        std::string bytes = ReadText(module);
        for (std::uint32_t seed = 1; padding > 0; --padding) bytes += static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        source.Write("HotFix.bytes", bytes);
        source.Write("HotFixGo.bytes", bytes);
        for (const std::string& name : engine::AbiLibraryNames()) source.Write(name + ".bytes", engine::MakeMetadataImage(name));
        ASSERT_EQ(Tool("build " + source.Str() + " " + published.Str() + " --version " + version + " --sign-key " +
                       (keys.Path() / "k.key").string()),
                  0);
    }
    std::string TrustedKey() const { return (keys.Path() / "k.pub").string(); }
    // The headless player against this server and data directory, quitting as soon as it can.
    std::vector<std::string> PlayerArgs(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--headless", "--content-url", server.BaseUrl(), "--data-dir", data.Str(),
                                         "--trusted-key", TrustedKey(), "--app-version", "1.1.0",
                                         "--linger", "0", "--quit-after", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

}  // namespace player_test
