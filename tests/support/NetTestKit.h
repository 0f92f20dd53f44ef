#pragma once
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
// Shared by the network tests: a loopback content server over a temporary directory, and a
// frame pump with a frame cap.
#include <functional>
#include <string>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/net/WebRequest.h"
#include "tests/support/TempDir.h"

namespace net_test {

// Polls like the frame loop does (sleeping up to ~1 ms between ticks) until `done` holds or the
// frame cap runs out. Returns the number of frames pumped, or -1 when the cap ran out.
inline int PumpUntil(const std::function<bool()>& done, int maxFrames = 20000,
                     const std::function<void()>& eachFrame = {}) {
    for (int frame = 1; frame <= maxFrames; ++frame) {
        if (eachFrame) eachFrame();
        engine::net::WebRequest::PollAll();
        if (done()) return frame;
        engine::net::WebRequest::WaitForActivity(1);
    }
    return -1;
}

inline int Finish(engine::net::WebRequest& r) {
    return PumpUntil([&] { return r.IsDone(); });
}

struct ServerFixture {
    testing_support::TempDir dir;
    tomeva::content::ContentServer server{[this] {
        tomeva::content::ContentServerOptions o;
        o.root = dir.Str();
        o.keepAliveSeconds = 0;  // so that stopping never waits for an idle connection
        return o;
    }()};
    ServerFixture() { server.Start(); }
    std::string Url(const std::string& relative) const { return server.BaseUrl() + "/" + relative; }
    std::string Path(const std::string& relative) const { return server.BaseUrl().substr(server.Origin().size()) + "/" + relative; }
};

// A TCP socket bound to an ephemeral loopback port, listening with `backlog` unless it is
// negative; its port goes to *port.
inline int BindLoopback(int backlog, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (backlog >= 0) listen(fd, backlog);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Connects a new socket to a loopback port (whether or not it gets accepted).
inline int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// A loopback port nobody listens on: bound, then closed.
inline int RefusedPort() {
    int port = 0;
    close(BindLoopback(-1, &port));
    return port;
}

}  // namespace net_test
