#pragma once
#include <stdexcept>
#include <string>

#include "engine/Export.h"

namespace engine {

// Thrown by composite and numeric formatting for a bad format string or a missing argument.
class TOMEVA_API FormatException : public std::runtime_error {
public:
    explicit FormatException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace engine
