// A 5 MB module: one type with a static method that reads its payload, so loading it maps, and
// invoking it touches, a module of the size a game's hot-update code reaches.
#include "engine/loader/ModuleEntry.h"

namespace {

constexpr unsigned kPayloadSize = 5u << 20;
// Initialised, so it is stored in the file (not zero-filled at load); kept and read through a
// volatile pointer, so the compiler can neither fold the reads nor drop the array.
[[gnu::used]] const unsigned char kPayload[kPayloadSize] = {1, 2, 3, 4};
volatile unsigned g_sum = 0;

struct Payload {
    static void Touch() {
        unsigned sum = 0;
        const volatile unsigned char* payload = kPayload;
        for (unsigned i = 0; i < kPayloadSize; i += 64u << 10) sum += payload[i];
        g_sum = sum;
    }
};

constexpr engine::ModuleMethodEntry kMethods[] = {engine::DeclareStaticMethod<&Payload::Touch>("Touch")};
constexpr engine::ModuleTypeEntry kTypes[] = {engine::DeclareStaticType("Payload", kMethods)};

}  // namespace

TOMEVA_MODULE_ENTRY(kTypes)
