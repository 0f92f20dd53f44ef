// tomeva-content: makes signing keys, packs asset folders into signed content, serves and checks it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "apps/tomeva-content/BuildProgress.h"
#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/Publish.h"
#include "apps/tomeva-content/server/ContentServer.h"

namespace {

// Shown on its own after a usage error and at the top of the full help, so an option added to a
// subcommand below has to be added here too.
constexpr const char* kUsage =
    "usage: tomeva-content keygen PREFIX\n"
    "       tomeva-content build SRC OUT --version X.Y.Z [--sign-key KEY] [--folder NAME] [--level N]\n"
    "                      [--pack none|folder|label] [--pack-item-max BYTES] [--pack-size BYTES] [--no-cache]\n"
    "                      [--keep-versions N]\n"
    "       tomeva-content publish OUT DEST [--keep-versions N]\n"
    "       tomeva-content serve DIR [--port P] [--prefix /bundles]\n"
    "       tomeva-content verify OUT --trusted-key PUB\n"
    "       tomeva-content --help";

// Goes to standard output, since help was asked for. The defaults are written out as text here and
// do not follow the option structs: a changed default needs a change here as well.
void PrintHelp() {
    std::cout << kUsage << "\n\n"
              << "keygen  writes an Ed25519 key pair: PREFIX.key (private, mode 0600) and PREFIX.pub.\n"
              << "build   packs every file under SRC into OUT: OUT/VersionInfo.json, and in OUT/NAME\n"
              << "        (default downLoadAndroid) keys.txt, catalog.json, catalog.json.sig (with\n"
              << "        --sign-key) and bundles/<sha256>.bundle. A file's key is its path below SRC\n"
              << "        without its extension; its type comes from the extension; a FILE.meta JSON\n"
              << "        object beside it may set \"key\", \"type\" and \"labels\". Bundles are zstd\n"
              << "        compressed (level N, default 19) where that makes them smaller; data that a fast\n"
              << "        probe cannot shrink is stored as it is.\n"
              << "        Items up to --pack-item-max bytes (default 65536) share bundles of up to\n"
              << "        --pack-size bytes (default 262144) with the others of their folder (--pack\n"
              << "        folder, the default), of their labels (label), or keep one each (none); a\n"
              << "        \"pack\" in a file's or folder's .meta overrides it. A packed item is read alone.\n"
              << "        An unchanged source reuses its stored bytes from the last build into OUT\n"
              << "        (OUT/.tomeva-build-cache; --no-cache compresses everything again); a published\n"
              << "        bundle is kept only when it holds exactly the bytes its name says.\n"
              << "        The catalogs of the last N versions built into OUT are kept (--keep-versions,\n"
              << "        default 3; 0: none); a bundle whose key an older bundle held gets a patch from\n"
              << "        it (bundles/<sha256>.patch) where that is at most 3/4 of the bundle.\n"
              << "publish copies the build in OUT into the served folder DEST: bundles and patches\n"
              << "        first, then the catalogs and keys.txt, VersionInfo.json last, each by an\n"
              << "        atomic rename; then removes what none of the N newest versions in DEST\n"
              << "        needs (default 3).\n"
              << "serve   serves DIR over HTTP on 127.0.0.1 under the prefix and prints the base URL.\n"
              << "        Bundles and patches are sent as cacheable for a year (immutable), everything\n"
              << "        else as no-cache, all with ETag and Last-Modified (304 when unchanged).\n"
              << "verify  checks OUT as the player would: the version (X.Y.Z) of VersionInfo.json and\n"
              << "        that the catalog has the same, the catalog signature against PUB, keys.txt,\n"
              << "        every bundle's size, hash and decompressed size, and every packed item.\n\n"
              << "serve prints one line per answered request on standard error: method, path,\n"
              << "status, body bytes and milliseconds.\n\n"
              << "Exit status: 0 on success, 1 when the work failed (verify: problems found), 64 on a\n"
              << "usage error.\n";
}

// A bad command line, as sysexits(3) numbers it; all of the project's programs use it.
constexpr int kExitUsage = 64;

// Writes to standard error and returns the exit status, so a caller in main can report and leave
// in one return statement.
int UsageError(const std::string& why) {
    std::cerr << "tomeva-content: " << why << "\n" << kUsage << "\n";
    return kExitUsage;
}

// A whole decimal port number, 0 (any free port) to 65535.
bool ParsePort(const std::string& text, int* port) {
    // At most five digits keeps atoi well within int; the largest, 99999, is then refused by the
    // range test. Leading zeros pass: "00080" is port 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *port = std::atoi(text.c_str());
    // The number is stored even when it is out of range, so the caller must not use it after a
    // false.
    return *port <= 65535;
}

// Splits arguments into positionals and --name value options.
struct Args {
    // Options stay in the order given, repeats included; Get searches from the back, while serve
    // walks through all of them.
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string Get(std::string_view name) const {  // the last one given wins
        for (auto it = options.rbegin(); it != options.rend(); ++it)
            if (it->first == name) return it->second;
        // An option that was not given and one given an empty value look the same to the caller,
        // which is why most uses below test for empty and keep the default.
        return {};
    }
};

// Options named in `flags` take no value.
bool ParseArgs(int argc, char** argv, const std::vector<std::string_view>& known, Args* out, std::string* error,
               const std::vector<std::string_view>& flags = {}) {
    // Starts at 2, after the program's name and the subcommand.
    for (int i = 2; i < argc; ++i) {
        std::string_view a = argv[i];
        // A lone "--" is not longer than 2 characters and counts as a positional, as does anything
        // with a single dash.
        if (a.size() > 2 && a.substr(0, 2) == "--") {
            bool ok = false, flag = false;
            for (auto k : known) ok = ok || a == k;
            for (auto k : flags) flag = flag || a == k;
            if (flag) {
                // The "1" only makes the value non-empty, so that Get can tell a given flag from a
                // missing one.
                out->options.emplace_back(std::string(a), "1");
                continue;
            }
            // The comma operator sets the message and then returns false. Names are compared
            // whole, so neither "--port=80" nor a shortened name is known.
            if (!ok) return *error = "unknown option " + std::string(a), false;
            if (i + 1 >= argc) return *error = std::string(a) + " needs a value", false;
            // Takes the next argument as the value whatever it looks like, and moves i past it so
            // that it is not read again as a positional.
            out->options.emplace_back(std::string(a), argv[++i]);
        } else {
            out->positional.emplace_back(a);
        }
    }
    return true;
}

// A byte count option: decimal digits only.
bool ReadBytes(const std::string& text, std::uint64_t* out) {
    // At most 15 digits, 999999999999999, fits easily in 64 bits, so stoull cannot overflow; with
    // no sign or space allowed it cannot fail to parse either. `out` is left as it was on failure,
    // which keeps the caller's default.
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::stoull(text);
    return true;
}

// Set by the signal handlers and polled by the serve loop. A handler may do very little, so it
// only stores this flag and the leaving is done in main.
std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
    // Comes before argv[1] is read, which is not an argument when argc is 1.
    if (argc < 2) return UsageError("a subcommand is required");
    const std::string_view cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintHelp();
        return 0;
    }
    Args args;
    std::string error;
    // Everything the subcommands throw ends in the handler at the bottom as a message and status
    // 1. Usage errors are returned, not thrown, and so keep their status 64.
    try {
        // "tomeva-content serve --help" and the like: the help, whatever else is on the line.
        for (int i = 2; i < argc; ++i)
            if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
                // This runs before ParseArgs, which knows no --help and would call it an unknown
                // option.
                PrintHelp();
                return 0;
            }
        if (cmd == "keygen") {
            // With no known options, whatever starts with "--" is refused and not taken for a
            // PREFIX.
            if (!ParseArgs(argc, argv, {}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 1) return UsageError("keygen takes one PREFIX");
            tomeva::content::WriteKeyPair(args.positional[0]);
            std::cout << "wrote " << args.positional[0] << ".key and " << args.positional[0] << ".pub\n";
            return 0;
        }
        if (cmd == "build") {
            // The first list names the options that take a value, the second the flags that stand
            // alone. A name left out of both is a usage error, so a new option has to be listed
            // before Get can find it.
            if (!ParseArgs(argc, argv, {"--version", "--sign-key", "--folder", "--level", "--pack", "--pack-item-max", "--pack-size",
                                                 "--keep-versions"},
                           &args, &error, {"--no-cache"}))
                return UsageError(error);
            if (args.positional.size() != 2) return UsageError("build takes SRC and OUT");
            tomeva::content::BuildOptions o;
            o.source = args.positional[0];
            o.out = args.positional[1];
            o.version = args.Get("--version");
            o.signKeyFile = args.Get("--sign-key");
            // BuildOptions already holds the defaults; this and the options below replace one only
            // when a value was given.
            if (!args.Get("--folder").empty()) o.folder = args.Get("--folder");
            if (!args.Get("--level").empty()) o.zstdLevel = std::atoi(args.Get("--level").c_str());
            // Tested before the format, so that a missing version gets its own message and not one
            // about an empty string.
            if (o.version.empty()) return UsageError("build needs --version X.Y.Z");
            // Checked here so that a version players would refuse ends as a usage error before any
            // work is done.
            if (!tomeva::content::IsContentVersion(o.version))
                return UsageError("--version must be X.Y.Z, three decimal numbers (players refuse \"" + o.version + "\")");
            if (!args.Get("--pack").empty()) {
                auto mode = tomeva::content::ParsePackMode(args.Get("--pack"));
                // An unknown mode gives no value and is refused; it does not fall back to the
                // default.
                if (!mode) return UsageError("--pack must be none, folder or label");
                o.pack = *mode;
            }
            if (!args.Get("--pack-item-max").empty() && !ReadBytes(args.Get("--pack-item-max"), &o.packItemMaxBytes))
                return UsageError("--pack-item-max takes a byte count");
            if (!args.Get("--pack-size").empty() && !ReadBytes(args.Get("--pack-size"), &o.packMaxBytes))
                return UsageError("--pack-size takes a byte count");
            o.useCache = args.Get("--no-cache").empty();
            // Zero is accepted here and means that no earlier versions are kept; publish, below,
            // refuses it.
            if (std::uint64_t keep = 0; !args.Get("--keep-versions").empty()) {
                if (!ReadBytes(args.Get("--keep-versions"), &keep)) return UsageError("--keep-versions takes a count");
                o.keepVersions = static_cast<std::size_t>(keep);
            }
            // A live line on a terminal, redrawn ten times a second; a plain line every 5 s in a log.
            const bool live = ::isatty(STDERR_FILENO) == 1;
            // Progress goes to standard error, so standard output carries just the summary and the
            // warnings and can be piped. isatty looks at the same stream, so sending standard
            // output to a file does not turn off the live line.
            tomeva::content::BuildProgress progress(std::cerr, live, std::chrono::milliseconds(live ? 100 : 5000));
            // The callback holds a reference to `progress`, so it may be called only while this
            // block runs.
            o.progress = [&](std::size_t done, std::size_t total) { progress.Update(done, total); };
            tomeva::content::BuildReport r;
            try {
                r = tomeva::content::BuildContent(o);
            } catch (...) {
                // The display is finished before the exception goes on, because the outer handler
                // writes its message to the same stream. The success path does the same before the
                // summary.
                progress.Finish();
                throw;
            }
            progress.Finish();
            std::cout << "packed " << r.items << " items into " << r.bundles << " bundles (" << r.bundlesWritten
                      << " new), " << r.storedBytes << " bytes stored of " << r.rawBytes << "; " << r.packedItems
                      << " items share bundles, " << r.itemsReused << " reused from the last build; " << r.patches
                      << " patches from earlier versions (" << r.patchBytes << " bytes)\n";
            // Only a warning: the replaced files hold the right bytes by now, and the exit status
            // stays 0.
            if (r.bundlesReplaced)
                std::cout << "warning: " << r.bundlesReplaced << " published bundles held other bytes than their names say and were replaced\n";
            // An unsigned build still succeeds, which suits a local trial; publish stops at it
            // when there is no signed catalog.
            if (o.signKeyFile.empty()) std::cout << "warning: the catalog is not signed; players refuse it\n";
            return 0;
        }
        if (cmd == "publish") {
            if (!ParseArgs(argc, argv, {"--keep-versions"}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 2) return UsageError("publish takes OUT and DEST");
            std::uint64_t keep = 3;
            // An absent or empty option skips the test and leaves 3. Otherwise the text must be a
            // count and not 0, since publishing always leaves at least the new version in place.
            if (!args.Get("--keep-versions").empty() && (!ReadBytes(args.Get("--keep-versions"), &keep) || keep == 0))
                return UsageError("--keep-versions takes a count of at least 1");
            auto r = tomeva::content::PublishContent(args.positional[0], args.positional[1], static_cast<std::size_t>(keep));
            std::cout << "published: " << r.filesCopied << " files copied, " << r.filesRemoved << " removed\n";
            return 0;
        }
        if (cmd == "serve") {
            if (!ParseArgs(argc, argv, {"--port", "--prefix"}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 1) return UsageError("serve takes one DIR");
            tomeva::content::ContentServerOptions o;
            o.root = args.positional[0];
            // The error_code form makes a path that cannot be looked up answer false instead of
            // throwing, so it is reported as a usage error with status 64 and not as failed work.
            if (std::error_code ec; !std::filesystem::is_directory(o.root, ec))
                return UsageError("serve: " + o.root + " is not a folder");
            // Goes through every --port given, so a bad one is refused even if a good one follows;
            // among good ones the last wins.
            for (const auto& [k, v] : args.options)
                if (k == "--port" && !ParsePort(v, &o.port))
                    return UsageError("--port takes a port number from 0 to 65535, not " + v);
            // The log goes to standard error, which leaves the base URL alone on standard output
            // for a script to read. The cast makes the byte count match %llu whatever its own type
            // is.
            o.accessLog = [](const tomeva::content::AccessLogEntry& e) {
                std::fprintf(stderr, "%s %s %d %llu %.1fms\n", e.method.c_str(), e.path.c_str(), e.status,
                             static_cast<unsigned long long>(e.bytes), e.milliseconds);
            };
            // Read from the list and not through Get, so that an empty --prefix also replaces the
            // default.
            for (const auto& [k, v] : args.options)
                if (k == "--prefix") o.prefix = v;
            tomeva::content::ContentServer server(o);
            // Being unable to listen is a failure of the work, not of the command line, hence
            // status 1.
            if (!server.Start()) {
                std::cerr << "tomeva-content: cannot listen on 127.0.0.1:" << o.port << "\n";
                return 1;
            }
            // Installed once the server runs; before that, SIGINT and SIGTERM end the program in
            // their default way.
            std::signal(SIGINT, [](int) { g_stop = true; });
            std::signal(SIGTERM, [](int) { g_stop = true; });
            // endl flushes, so a program waiting on a pipe gets the URL at once and not when the
            // buffer fills.
            std::cout << server.BaseUrl() << std::endl;
            while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Nothing to save: leave without waiting for idle kept-alive connections to time out.
            std::cout.flush();
            // _Exit runs no destructors, the server's included, and does not flush streams, which
            // is why the flush stands before it.
            std::_Exit(0);
        }
        if (cmd == "verify") {
            if (!ParseArgs(argc, argv, {"--trusted-key"}, &args, &error)) return UsageError(error);
            if (args.positional.size() != 1) return UsageError("verify takes one OUT folder");
            // The key is required: without it there is nothing to check the catalog's signature
            // against.
            if (args.Get("--trusted-key").empty()) return UsageError("verify needs --trusted-key PUB");
            auto problems = tomeva::content::VerifyContent(args.positional[0], args.Get("--trusted-key"));
            // Problems are the result of this command, so they go to standard output, one a line;
            // "ok" appears only when there are none.
            for (const auto& p : problems) std::cout << "problem: " << p << "\n";
            if (problems.empty()) std::cout << "ok\n";
            return problems.empty() ? 0 : 1;
        }
    } catch (const std::exception& e) {
        // Verify also returns 1 when it finds problems, so a script tells the two apart by the
        // stream: this message goes to standard error.
        std::cerr << "tomeva-content: " << e.what() << "\n";
        return 1;
    }
    // Reached only when no branch above matched, since each of them returns or exits.
    return UsageError("unknown subcommand " + std::string(cmd));
}
