#pragma once
// Debian's varnish on a loopback port as a caching edge in front of an origin on another loopback
// port: it keeps what the origin's headers allow, as a CDN edge does. Header-only.
#include <filesystem>
#include <string>

#include "tests/support/ServerProcess.h"

namespace testing_support {

class VarnishServer {
public:
    static constexpr const char* kBinary = "/usr/sbin/varnishd";

    // `dir` holds its working folder and its log.
    VarnishServer(const std::filesystem::path& dir, int originPort) {
        port_ = ServerProcess::FreePort();
        const std::filesystem::path log = dir / "varnishd.log";
        why_ = process_.Start({"/bin/sh", "-c",
                               std::string("exec ") + kBinary + " -F -a 127.0.0.1:" + std::to_string(port_) + " -b 127.0.0.1:" +
                                   std::to_string(originPort) + " -n " + (dir / "work").string() + " -s malloc,64m > " +
                                   log.string() + " 2>&1"},
                              port_, log);
        if (!why_.empty() && access(kBinary, X_OK) != 0) why_ = std::string(kBinary) + " is not installed";
    }

    bool Running() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    // The edge's URL for a path of the origin ("/bundles" for the content).
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int port_ = 0;
    ServerProcess process_;
    std::string why_;
};

}  // namespace testing_support
