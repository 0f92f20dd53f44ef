#pragma once
// Internal: runs an engine-called hook and turns an exception it throws into an error line, the
// way a script error never stops the frame loop.
#include <exception>
#include <string>

#include "engine/core/Log.h"
#if __has_include("engine/core/ErrorText.h")
#include "engine/core/ErrorText.h"
#define TOMEVA_HAS_ERROR_TEXT 1
#endif

namespace engine::detail {

inline std::string DescribeActiveException() {
#ifdef TOMEVA_HAS_ERROR_TEXT
    return DescribeCurrentException();
#else
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
#endif
}

template <class F>
void GuardHook(const char* where, F&& hook) {
    try {
        hook();
    } catch (...) {
        Log::Error(std::string(where) + ": " + DescribeActiveException());
    }
}

}  // namespace engine::detail
