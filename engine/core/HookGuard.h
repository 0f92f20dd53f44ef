#pragma once
// Internal: runs an engine-called hook and turns an exception it throws into an error line, the
// way a script error never stops the frame loop.
#include <exception>
#include <string>

#include "engine/Export.h"
#include "engine/core/Log.h"
#include "engine/core/ErrorText.h"

namespace engine::detail {

// How deeply engine-called code (hooks, routines) is running right now. Destroyed objects keep
// their memory until it is 0, so code that destroyed its own object can still return through it.
TOMEVA_API int& ScriptDepth();
struct ScriptScope {
    ScriptScope() { ++ScriptDepth(); }
    ~ScriptScope() { --ScriptDepth(); }
    ScriptScope(const ScriptScope&) = delete;
    ScriptScope& operator=(const ScriptScope&) = delete;
};

inline std::string DescribeActiveException() { return DescribeCurrentException(); }

template <class F>
void GuardHook(const char* where, F&& hook) {
    ScriptScope scope;
    try {
        hook();
    } catch (...) {
        Log::Error(std::string(where) + ": " + DescribeActiveException());
    }
}

}  // namespace engine::detail
