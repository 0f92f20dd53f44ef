#pragma once
// A local S3-compatible object store on a loopback port: npm's s3rver (installed into
// tests/support/s3 by scripts/setup.sh) run by the machine's Node.js, with one bucket made at
// start. Objects are served by plain GET under /<bucket>/<key>, as a bucket behind a CDN would
// be. Header-only, like the other servers.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"

namespace testing_support {

class S3Server {
public:
    static constexpr const char* kNode = "/usr/bin/node";
    // s3rver's fixed credentials, accepted for signed requests.
    static constexpr const char* kAccessKey = "S3RVER";
    static constexpr const char* kSecretKey = "S3RVER";

    // `dir` holds the stored objects and the server's log; `bucket` exists once it runs.
    S3Server(const std::filesystem::path& dir, const std::string& bucket) : log_(dir / "s3rver.log"), bucket_(bucket) {
        const std::string script = std::string(TOMEVA_SOURCE_DIR) + "/tests/support/s3/node_modules/s3rver/bin/s3rver.js";
        if (access(kNode, X_OK) != 0) {
            why_ = std::string(kNode) + " is not installed";
            return;
        }
        if (access(script.c_str(), R_OK) != 0) {
            why_ = script + " is not installed (scripts/setup.sh installs it)";
            return;
        }
        std::filesystem::create_directories(dir / "data");
        port_ = ServerProcess::FreePort();
        why_ = process_.Start({"/bin/sh", "-c",
                               std::string("exec ") + kNode + " " + script + " -d " + (dir / "data").string() +
                                   " -a 127.0.0.1 -p " + std::to_string(port_) + " --configure-bucket " + bucket + " > " +
                                   log_.string() + " 2>&1"},
                              port_, log_);
    }
    S3Server(const S3Server&) = delete;
    S3Server& operator=(const S3Server&) = delete;

    bool Running() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    // The endpoint an S3 client is given.
    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The bucket's objects by plain HTTP: Endpoint()/bucket.
    std::string BucketUrl() const { return Endpoint() + "/" + bucket_; }
    int Port() const { return port_; }

    // The keys of the bucket's objects in the order they were stored, from the server's log.
    std::vector<std::string> StoredKeys() const {
        std::ifstream in(log_);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        static const std::regex stored("Stored object \"([^\"]+)\" in bucket \"([^\"]+)\"");
        std::vector<std::string> keys;
        for (std::sregex_iterator it(text.begin(), text.end(), stored), end; it != end; ++it)
            if ((*it)[2] == bucket_) keys.push_back((*it)[1]);
        return keys;
    }

private:
    std::filesystem::path log_;
    std::string bucket_;
    int port_ = 0;
    ServerProcess process_;
    std::string why_;
};

}  // namespace testing_support
