/*
 * Checks the raw bytes of an ELF library and pulls the ABI fingerprint out of its notes, without
 * mapping or running it. Module::Load takes the strict path, where the machine and fingerprint
 * must also match the running library and a refusal is a ModuleLoadError. ReadModuleAbiNote takes
 * the lenient path, which skips those two comparisons and turns a refusal into an empty string.
 * Offsets come from the bytes themselves, so each is checked against the size before it is read
 * through.
 */
#include "engine/loader/ModuleImage.h"

#include <elf.h>

#include <cstring>
#include <string_view>

#include "engine/loader/AbiFingerprint.h"
#include "engine/loader/Machine.h"
#include "engine/loader/Module.h"

namespace engine::loader_detail {
namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
    throw ModuleLoadError("module " + name + " refused: " + why);
}

// True when [offset, offset + length) lies inside `size` bytes (no overflow).
bool Inside(std::uint64_t offset, std::uint64_t length, std::size_t size) {
    // Subtracting after the first test cannot wrap, whereas offset + length could: with size 100,
    // offset 90 and length 20, 20 <= 10 fails.
    return offset <= size && length <= size - offset;
}

// Copies the value out because a file offset need not be aligned for T. It checks no bounds; the
// caller must have done so.
template <class T>
T ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Note names and descriptors are padded to four bytes: 7 becomes 8, 64 stays 64.
std::uint64_t Align4(std::uint64_t v) { return (v + 3) & ~std::uint64_t{3}; }

// An empty text passes, so the caller tests the length as well.
bool IsLowerHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

// With `forThisLibrary` false the machine and fingerprint comparisons are skipped, but the
// structure checks still apply. The caller must then make sure the bytes are a 64-bit ELF, since
// the Elf64 structures are used throughout.
std::string ReadModuleFingerprint(std::span<const std::uint8_t> bytes, const std::string& name, bool forThisLibrary) {
    const std::size_t size = bytes.size();
    if (size == 0) Refuse(name, "no bytes");
    if (size < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) Refuse(name, "not a shared library");
    if (size < sizeof(Elf64_Ehdr)) Refuse(name, "truncated (ELF header cut off)");
    const auto header = ReadAt<Elf64_Ehdr>(bytes, 0);
    const MachineKind& running = RunningMachine();
    const ElfMachine expected{running.elfMachine, running.elf64};
    // Comes before the other header fields are judged, so a module for another machine gets this
    // message instead of a misleading one about its layout.
    if (const std::optional<ElfMachine> found = ReadElfMachine(bytes); forThisLibrary && (!found || *found != expected))
        Refuse(name, "built for another machine: it is " + (found ? DescribeElfMachine(*found) : "a big-endian ELF file") +
                         ", this player runs " + DescribeElfMachine(expected) + " (publish a module built for " +
                         std::string(running.abi) + ")");
    if (header.e_type != ET_DYN) Refuse(name, "not a shared library (ELF type " + std::to_string(header.e_type) + ")");
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        Refuse(name, "malformed (no program headers)");
    if (!Inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), size))
        Refuse(name, "truncated (program headers cut off)");
    // The section headers sit at the end of the file: their presence shows the bytes are whole.
    if (header.e_shoff != 0 &&
        (header.e_shentsize != sizeof(Elf64_Shdr) ||
         !Inside(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), size)))
        Refuse(name, "truncated (section headers cut off)");

    bool dynamic = false;
    std::string fingerprint;
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        const auto ph = ReadAt<Elf64_Phdr>(bytes, header.e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr));
        if (ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC || ph.p_type == PT_NOTE) {
            // A segment past the end would be mapped beyond the file: a bus error on first touch.
            if (!Inside(ph.p_offset, ph.p_filesz, size)) Refuse(name, "truncated (a segment is cut off)");
            if (ph.p_type == PT_LOAD && ph.p_filesz > ph.p_memsz) Refuse(name, "malformed (a segment larger on disk than in memory)");
        }
        if (ph.p_type == PT_DYNAMIC) dynamic = true;
        if (ph.p_type != PT_NOTE) continue;
        std::uint64_t at = ph.p_offset;
        const std::uint64_t end = ph.p_offset + ph.p_filesz;
        // `at` never passes `end`, so the unsigned difference cannot wrap. A tail shorter than a
        // note header is ignored.
        while (end - at >= sizeof(Elf64_Nhdr)) {
            const auto note = ReadAt<Elf64_Nhdr>(bytes, at);
            const std::uint64_t nameAt = at + sizeof(Elf64_Nhdr);
            const std::uint64_t descAt = nameAt + Align4(note.n_namesz);
            const std::uint64_t next = descAt + Align4(note.n_descsz);
            // The sizes are 32-bit and summed in 64 bits, so a huge one lands past `end` and is
            // refused here, before the name or descriptor is touched.
            if (next > end || next <= at) Refuse(name, "malformed (a note runs past its segment)");
            const std::string_view noteName(reinterpret_cast<const char*>(bytes.data() + nameAt), note.n_namesz);
            // The length 7 takes in the terminating NUL, which ELF counts in n_namesz.
            if (note.n_type == kAbiNoteType && noteName == std::string_view("tomeva", 7)) {
                std::string_view desc(reinterpret_cast<const char*>(bytes.data() + descAt), note.n_descsz);
                if (desc.size() != kAbiFingerprintLength || !IsLowerHex(desc))
                    Refuse(name, "malformed ABI fingerprint note");
                // If several notes match, the last one wins.
                fingerprint = desc;
            }
            at = next;
        }
    }
    if (!dynamic) Refuse(name, "not a shared library (no dynamic section)");
    if (fingerprint.empty())
        Refuse(name, "it carries no ABI fingerprint; build it with tomeva_add_module against this libtomeva");
    if (forThisLibrary && fingerprint != RunningAbiFingerprint())
        Refuse(name, "it was built against ABI fingerprint " + fingerprint + ", but this libtomeva has " +
                         RunningAbiFingerprint() + "; rebuild the module against this library");
    return fingerprint;
}

}  // namespace engine::loader_detail

namespace engine {

// Returns an empty string for anything that yields no valid fingerprint; exceptions other than
// ModuleLoadError still reach the caller.
std::string ReadModuleAbiNote(std::span<const std::uint8_t> bytes) {
    const std::optional<ElfMachine> machine = ReadElfMachine(bytes);
    if (!machine || !machine->elf64) return {};  // the note reader reads 64-bit libraries
    try {
        return loader_detail::ReadModuleFingerprint(bytes, "", false);
    } catch (const ModuleLoadError&) {
        return {};
    }
}

}  // namespace engine
