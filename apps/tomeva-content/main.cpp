// tomeva-content: makes signing keys, packs asset folders into signed content, serves and checks it.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/server/ContentServer.h"

namespace {

constexpr const char* kUsage =
    "usage: tomeva-content keygen PREFIX\n"
    "       tomeva-content build SRC OUT --version V [--sign-key KEY] [--folder NAME] [--level N]\n"
    "       tomeva-content serve DIR [--port P] [--prefix /bundles]\n"
    "       tomeva-content verify OUT --trusted-key PUB\n"
    "       tomeva-content --help";

void PrintHelp() {
    std::cout << kUsage << "\n\n"
              << "keygen  writes an Ed25519 key pair: PREFIX.key (private, mode 0600) and PREFIX.pub.\n"
              << "build   packs every file under SRC into OUT: OUT/VersionInfo.json, and in OUT/NAME\n"
              << "        (default downLoadAndroid) keys.txt, catalog.json, catalog.json.sig (with\n"
              << "        --sign-key) and bundles/<sha256>.bundle. A file's key is its path below SRC\n"
              << "        without its extension; its type comes from the extension; a FILE.meta JSON\n"
              << "        object beside it may set \"key\", \"type\" and \"labels\". Bundles are zstd\n"
              << "        compressed (level N, default 19) where that makes them smaller.\n"
              << "serve   serves DIR over HTTP on 127.0.0.1 under the prefix and prints the base URL.\n"
              << "verify  checks OUT as the player would: the catalog signature against PUB, keys.txt,\n"
              << "        and every bundle's size, hash and compressed data.\n\n"
              << "serve prints one line per answered request on standard error: method, path,\n"
              << "status, body bytes and milliseconds.\n\n"
              << "Exit status: 0 on success, 1 when the work failed (verify: problems found), 64 on a\n"
              << "usage error.\n";
}

// A bad command line, as sysexits(3) numbers it; all of the project's programs use it.
constexpr int kExitUsage = 64;

int UsageError(const std::string& why) {
    std::cerr << "tomeva-content: " << why << "\n" << kUsage << "\n";
    return kExitUsage;
}

// A whole decimal port number, 0 (any free port) to 65535.
bool ParsePort(const std::string& text, int* port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *port = std::atoi(text.c_str());
    return *port <= 65535;
}

// Splits arguments into positionals and --name value options.
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string Get(std::string_view name) const {
        for (const auto& [k, v] : options)
            if (k == name) return v;
        return {};
    }
};

bool ParseArgs(int argc, char** argv, const std::vector<std::string_view>& known, Args* out, std::string* error) {
    for (int i = 2; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.size() > 2 && a.substr(0, 2) == "--") {
            bool ok = false;
            for (auto k : known) ok = ok || a == k;
            if (!ok) return *error = "unknown option " + std::string(a), false;
            if (i + 1 >= argc) return *error = std::string(a) + " needs a value", false;
            out->options.emplace_back(std::string(a), argv[++i]);
        } else {
            out->positional.emplace_back(a);
        }
    }
    return true;
}

std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return UsageError("a subcommand is required");
    const std::string_view cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintHelp();
        return 0;
    }
    Args args;
    std::string error;
    try {
        // "tomeva-content serve --help" and the like: the help, whatever else is on the line.
        for (int i = 2; i < argc; ++i)
            if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
                PrintHelp();
                return 0;
            }
        if (cmd == "keygen") {
            if (!ParseArgs(argc, argv, {}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 1) return UsageError("keygen takes one PREFIX");
            tomeva::content::WriteKeyPair(args.positional[0]);
            std::cout << "wrote " << args.positional[0] << ".key and " << args.positional[0] << ".pub\n";
            return 0;
        }
        if (cmd == "build") {
            if (!ParseArgs(argc, argv, {"--version", "--sign-key", "--folder", "--level"}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 2) return UsageError("build takes SRC and OUT");
            tomeva::content::BuildOptions o;
            o.source = args.positional[0];
            o.out = args.positional[1];
            o.version = args.Get("--version");
            o.signKeyFile = args.Get("--sign-key");
            if (!args.Get("--folder").empty()) o.folder = args.Get("--folder");
            if (!args.Get("--level").empty()) o.zstdLevel = std::atoi(args.Get("--level").c_str());
            if (o.version.empty()) return UsageError("build needs --version V");
            auto r = tomeva::content::BuildContent(o);
            std::cout << "packed " << r.items << " items into " << r.bundles << " bundles (" << r.bundlesWritten
                      << " new), " << r.storedBytes << " bytes stored of " << r.rawBytes << "\n";
            if (o.signKeyFile.empty()) std::cout << "warning: the catalog is not signed; players refuse it\n";
            return 0;
        }
        if (cmd == "serve") {
            if (!ParseArgs(argc, argv, {"--port", "--prefix"}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 1) return UsageError("serve takes one DIR");
            tomeva::content::ContentServerOptions o;
            o.root = args.positional[0];
            if (std::error_code ec; !std::filesystem::is_directory(o.root, ec))
                return UsageError("serve: " + o.root + " is not a folder");
            for (const auto& [k, v] : args.options)
                if (k == "--port" && !ParsePort(v, &o.port))
                    return UsageError("--port takes a port number from 0 to 65535, not " + v);
            o.accessLog = [](const tomeva::content::AccessLogEntry& e) {
                std::fprintf(stderr, "%s %s %d %llu %.1fms\n", e.method.c_str(), e.path.c_str(), e.status,
                             static_cast<unsigned long long>(e.bytes), e.milliseconds);
            };
            for (const auto& [k, v] : args.options)
                if (k == "--prefix") o.prefix = v;
            tomeva::content::ContentServer server(o);
            if (!server.Start()) {
                std::cerr << "tomeva-content: cannot listen on 127.0.0.1:" << o.port << "\n";
                return 1;
            }
            std::signal(SIGINT, [](int) { g_stop = true; });
            std::signal(SIGTERM, [](int) { g_stop = true; });
            std::cout << server.BaseUrl() << std::endl;
            while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Nothing to save: leave without waiting for idle kept-alive connections to time out.
            std::cout.flush();
            std::_Exit(0);
        }
        if (cmd == "verify") {
            if (!ParseArgs(argc, argv, {"--trusted-key"}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 1) return UsageError("verify takes one OUT folder");
            if (args.Get("--trusted-key").empty()) return UsageError("verify needs --trusted-key PUB");
            auto problems = tomeva::content::VerifyContent(args.positional[0], args.Get("--trusted-key"));
            for (const auto& p : problems) std::cout << "problem: " << p << "\n";
            if (problems.empty()) std::cout << "ok\n";
            return problems.empty() ? 0 : 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "tomeva-content: " << e.what() << "\n";
        return 1;
    }
    return UsageError("unknown subcommand " + std::string(cmd));
}
