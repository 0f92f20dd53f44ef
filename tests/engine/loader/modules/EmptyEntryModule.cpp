// An entry that lists no types.
#include "engine/loader/ModuleEntry.h"

extern "C" __attribute__((visibility("default"))) const engine::ModuleEntryTable* TomevaModuleEntry() {
    static constexpr engine::ModuleEntryTable table{engine::kModuleEntryLayout, nullptr, 0};
    return &table;
}
