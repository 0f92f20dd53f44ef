/*
 * Ties content ABI names to ELF machine numbers and classes through one constant table, and reads
 * the same pair from the first bytes of an ELF header. The preprocessor picks the name of the
 * running ABI, which is then looked up in that table like any other name. The table has static
 * storage, so the pointers, references and spans handed out stay valid for the life of the
 * process.
 */
#include "engine/loader/Machine.h"

#include <elf.h>

#include <cstring>

namespace engine {

namespace {

// armeabi-v7a and x86 are known so that content can be published for them before a build is.
constexpr MachineKind kMachines[] = {
    {"arm64-v8a", EM_AARCH64, true, "aarch64"},
    {"x86_64", EM_X86_64, true, "x86_64"},
    {"armeabi-v7a", EM_ARM, false, "arm"},
    {"x86", EM_386, false, "i386"},
};

#if defined(__aarch64__)
constexpr std::string_view kRunningAbi = "arm64-v8a";
#elif defined(__x86_64__)
constexpr std::string_view kRunningAbi = "x86_64";
#elif defined(__arm__)
constexpr std::string_view kRunningAbi = "armeabi-v7a";
#elif defined(__i386__)
constexpr std::string_view kRunningAbi = "x86";
#else
#error "no content ABI is known for this processor"
#endif

}  // namespace

std::span<const MachineKind> KnownMachines() { return kMachines; }

const MachineKind* MachineForAbi(std::string_view abi) {
    for (const MachineKind& m : kMachines)
        if (m.abi == abi) return &m;
    return nullptr;
}

const MachineKind& RunningMachine() {
    // The dereference holds because every kRunningAbi value above has a row in kMachines; a new
    // processor branch needs its row too.
    static const MachineKind& running = *MachineForAbi(kRunningAbi);
    return running;
}

std::optional<ElfMachine> ReadElfMachine(std::span<const std::uint8_t> bytes) {
    // e_ident and e_machine sit at the same places in 32- and 64-bit headers.
    if (bytes.size() < EI_NIDENT + 4 || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
    if (bytes[EI_DATA] != ELFDATA2LSB) return std::nullopt;  // every machine known here is little-endian
    ElfMachine m;
    // Low byte first: B7 00 gives 183. These are bytes 18 and 19, which the size check covers.
    m.machine = static_cast<std::uint16_t>(bytes[EI_NIDENT + 2] | (bytes[EI_NIDENT + 3] << 8));
    m.elf64 = bytes[EI_CLASS] == ELFCLASS64;
    return m;
}

std::optional<ElfMachine> ReadElfMachine(std::string_view bytes) {
    return ReadElfMachine(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string DescribeElfMachine(ElfMachine m) {
    const std::string number = "ELF machine " + std::to_string(m.machine);
    // Only a class that differs from the table's is spelled out: 62 as 32-bit gives "32-bit x86_64
    // (ELF machine 62)".
    for (const MachineKind& k : kMachines)
        if (k.elfMachine == m.machine)
            return (k.elf64 == m.elf64 ? "" : m.elf64 ? "64-bit " : "32-bit ") + std::string(k.elfName) + " (" + number + ")";
    return (m.elf64 ? "" : "32-bit ") + number;
}

}  // namespace engine
