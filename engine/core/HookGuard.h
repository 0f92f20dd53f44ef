#pragma once
// Internal: runs an engine-called hook and turns an exception it throws into an error line, the
// way a script error never stops the frame loop.
#include <exception>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/ErrorText.h"

namespace engine::detail {

inline std::string DescribeActiveException() { return DescribeCurrentException(); }

template <class F>
void GuardHook(const char* where, F&& hook) {
    try {
        hook();
    } catch (...) {
        Log::Error(std::string(where) + ": " + DescribeActiveException());
    }
}

}  // namespace engine::detail
