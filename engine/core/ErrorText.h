#pragma once
#include <exception>
#include <string>
#include <typeinfo>

#include "engine/Export.h"

namespace engine {

// The full text of a failure: "demangled type: what()" followed by "\n" and the call trace of
// the throw, one frame a line. The trace is recorded when the exception is thrown (in this
// library or any module loaded into the process); without it (e.g. sanitizer builds, where the
// sanitizer owns the throw hook) the text ends after the first line's "\n".
// A null pointer gives "". Exceptions not derived from std::exception give "type: " + "".
TOMEVA_API std::string DescribeException(std::exception_ptr error);
// The same for the exception being handled (call inside a catch block); "" outside one.
TOMEVA_API std::string DescribeCurrentException();

// Only the call trace recorded for `error` ("" when none was recorded).
TOMEVA_API std::string ExceptionTrace(std::exception_ptr error);

// The readable name of a type ("std::runtime_error").
TOMEVA_API std::string DemangledName(const std::type_info& type);

// True once a throw has gone through the trace recorder in this process.
TOMEVA_API bool IsThrowTraceActive();

}  // namespace engine
