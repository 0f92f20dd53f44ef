// csv2json FILE: prints the JSON that CSVToJsonConverter logs for FILE on standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "framework/tools/CSVToJsonConverter.h"

namespace {

constexpr const char* kUsage = "usage: csv2json [--help] [--] FILE";

void PrintHelp() {
    std::cout << kUsage << "\n\n"
              << "Converts a comma-separated table to a JSON array of objects on standard output.\n"
              << "Line 0 of FILE is ignored, line 1 holds the column names, every later line is one\n"
              << "row; fields are split at every comma and written as JSON strings.\n\n"
              << "Exit status: 0 on success, 1 when FILE is missing or unreadable, 64 on a usage error.\n";
}

int UsageError(const std::string& why) {
    std::cerr << "csv2json: " << why << "\n" << kUsage << "\n";
    return 64;  // a bad command line, as sysexits(3) numbers it
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    // haveFile is kept apart from file because an empty argument still counts as FILE; testing
    // file.empty() would report it as missing.
    bool haveFile = false, optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
            PrintHelp();
            return 0;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + std::string(arg));
        } else if (haveFile) {
            return UsageError("only one FILE can be converted");
        } else {
            // A lone "-" also lands here, since its size of 1 fails the option test, and so does
            // whatever follows "--": a file called "-x" is given as "-- -x".
            file = std::string(arg);
            haveFile = true;
        }
    }
    if (!haveFile) return UsageError("no FILE given");

    // Engine log lines (the converter's "CSV文件未找到!") go to stderr as they are, unprefixed.
    engine::Log::SetTerminalEnabled(false);
    // Registered before ReadCSV runs, and aimed at stderr so that standard output carries the JSON
    // alone. A string_view need not end in a null byte, hence fwrite with the length.
    engine::Log::AddSink([](engine::LogType, std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    });

    try {
        auto lines = framework::CSVToJsonConverter::ReadCSV(file);
        if (!lines) {
            // The converter's own line names no file; say which one and why.
            errno = 0;
            std::ifstream probe(file);
            // Copied at once, before the output below can change errno. It stays 0 when the probe
            // opens the file after all, and the message then ends after the file name.
            const int why = errno;
            std::cerr << "csv2json: cannot read " << file << (why ? ": " + std::string(std::strerror(why)) : "") << "\n";
            return 1;
        }
        std::cout << framework::CSVToJsonConverter::CsvToJsonString(*lines) << "\n";
        // Output may sit in a buffer until here, so a full disk can show up only at the flush;
        // testing the stream before it could return 0 for truncated JSON.
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "csv2json: writing the output failed\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "csv2json: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
