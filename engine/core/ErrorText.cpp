#include "engine/core/ErrorText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace engine {
namespace {

// g++ 12 has no std::stacktrace. Every throw in the process passes through __cxa_throw, which
// this library interposes (it is exported and loaded ahead of the C++ runtime): the frames are
// recorded there, keyed by the exception object, and read back when the error is described.
constexpr int kMaxFrames = 48;
constexpr int kSlots = 8;  // recent throws per thread; nested and in-flight exceptions stay found

struct ThrowRecord {
    void* object = nullptr;
    const std::type_info* type = nullptr;
    int count = 0;
    void* frames[kMaxFrames];
};

thread_local ThrowRecord t_records[kSlots];
thread_local unsigned t_next = 0;
bool g_hookSeen = false;

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

CxaThrow RealThrow();

// The object an exception_ptr refers to. libstdc++'s exception_ptr is a single pointer to the
// thrown object: the same address __cxa_throw received.
void* ObjectOf(const std::exception_ptr& error) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*), "libstdc++ exception_ptr layout");
    void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&error), sizeof(object));
    return object;
}

const ThrowRecord* FindRecord(const std::exception_ptr& error) {
    void* object = ObjectOf(error);
    const std::type_info* type = error.__cxa_exception_type();
    // Newest first: an address reused by a later exception must find the later record.
    for (int i = 1; i <= kSlots; ++i) {
        const ThrowRecord& r = t_records[(t_next - i) % kSlots];
        if (r.object == object && r.type && type && *r.type == *type) return &r;
    }
    return nullptr;
}

std::string Hex(std::uintptr_t v) {
    char buf[2 + 16 + 1];
    std::snprintf(buf, sizeof buf, "0x%jx", static_cast<std::uintmax_t>(v));
    return buf;
}

std::string Demangle(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && out ? out : name;
    std::free(out);
    return text;
}

std::string FrameLine(void* address, bool returnAddress) {
    // A return address points behind the call; look up the call itself.
    auto at = reinterpret_cast<std::uintptr_t>(address) - (returnAddress ? 1 : 0);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(at), &info) == 0 || !info.dli_fname)
        return "  at " + Hex(reinterpret_cast<std::uintptr_t>(address));
    std::string module = info.dli_fname;
    if (auto slash = module.find_last_of('/'); slash != std::string::npos) module.erase(0, slash + 1);
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    if (info.dli_sname && info.dli_saddr)
        return "  at " + Demangle(info.dli_sname) + "+" + Hex(at - reinterpret_cast<std::uintptr_t>(info.dli_saddr)) +
               " (" + module + "+" + Hex(at - base) + ")";
    return "  at " + module + "+" + Hex(at - base);
}

std::string TraceText(const ThrowRecord& r) {
    std::string text;
    for (int i = 0; i < r.count; ++i) {
        text += FrameLine(r.frames[i], true);
        text += '\n';
    }
    return text;
}

std::string WhatOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "";
    }
}

}  // namespace

std::string DemangledName(const std::type_info& type) { return Demangle(type.name()); }

std::string ExceptionTrace(std::exception_ptr error) {
    if (!error) return "";
    const ThrowRecord* r = FindRecord(error);
    return r ? TraceText(*r) : "";
}

std::string DescribeException(std::exception_ptr error) {
    if (!error) return "";
    const std::type_info* type = error.__cxa_exception_type();
    std::string text = (type ? DemangledName(*type) : std::string("unknown exception")) + ": " + WhatOf(error);
    return text + "\n" + ExceptionTrace(error);
}

std::string DescribeCurrentException() { return DescribeException(std::current_exception()); }

bool IsThrowTraceActive() { return __atomic_load_n(&g_hookSeen, __ATOMIC_RELAXED); }

namespace {

CxaThrow RealThrow() {
    static CxaThrow real = [] {
        auto self = reinterpret_cast<CxaThrow>(&__cxxabiv1::__cxa_throw);
        auto found = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
        if (!found || found == self) {
            if (void* runtime = dlopen("libstdc++.so.6", RTLD_NOLOAD | RTLD_LAZY))
                found = reinterpret_cast<CxaThrow>(dlsym(runtime, "__cxa_throw"));
        }
        if (!found || found == self) {
            std::fputs("tomeva: the C++ runtime's __cxa_throw was not found\n", stderr);
            std::abort();
        }
        return found;
    }();
    return real;
}

}  // namespace
}  // namespace engine

namespace __cxxabiv1 {

extern "C" TOMEVA_API void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using namespace engine;
    ThrowRecord& r = t_records[t_next % kSlots];
    r.object = object;
    r.type = type;
    void* frames[kMaxFrames + 1];
    int n = backtrace(frames, kMaxFrames + 1);
    // Frame 0 is this function; the trace starts at the throw.
    r.count = n > 1 ? n - 1 : 0;
    for (int i = 0; i < r.count; ++i) r.frames[i] = frames[i + 1];
    ++t_next;
    __atomic_store_n(&g_hookSeen, true, __ATOMIC_RELAXED);
    RealThrow()(object, type, destroy);
    __builtin_unreachable();
}

}  // namespace __cxxabiv1
