#pragma once
// The processors a game module is built for, named as Android names its ABIs (the names content
// is published under), each with the ELF machine and class of its shared libraries.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

struct MachineKind {
    std::string_view abi;          // "arm64-v8a", "x86_64", ...
    std::uint16_t elfMachine = 0;  // EM_AARCH64, EM_X86_64, ...
    bool elf64 = true;             // ELF class 64 (else 32)
    std::string_view elfName;      // "aarch64", "x86_64", ...
};

// Every ABI content may be published for.
TOMEVA_API std::span<const MachineKind> KnownMachines();
// The one this library was built for.
TOMEVA_API const MachineKind& RunningMachine();
// The kind named `abi`; none for a name outside KnownMachines().
TOMEVA_API const MachineKind* MachineForAbi(std::string_view abi);

// The ELF machine and class an ELF file's header states; none when `bytes` are no ELF file.
struct ElfMachine {
    std::uint16_t machine = 0;
    bool elf64 = true;
    bool operator==(const ElfMachine&) const = default;
};
TOMEVA_API std::optional<ElfMachine> ReadElfMachine(std::span<const std::uint8_t> bytes);
TOMEVA_API std::optional<ElfMachine> ReadElfMachine(std::string_view bytes);

// "aarch64 (ELF machine 183)", "32-bit arm (ELF machine 40)", "ELF machine 243".
TOMEVA_API std::string DescribeElfMachine(ElfMachine m);

// The ABI fingerprint a game module's note carries, read without loading it and whatever machine
// it was built for; empty when `bytes` are no whole module with a note.
TOMEVA_API std::string ReadModuleAbiNote(std::span<const std::uint8_t> bytes);

}  // namespace engine
