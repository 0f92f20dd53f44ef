/*
 * Cuts a demangled name to its bare class name; template arguments go first, so "a::B<c::D>" gives
 * "B".
 */
#include "engine/core/TypeName.h"

namespace engine {

std::string SimpleName(const std::type_info& type) {
    std::string full = DemangledName(type);
    std::string head = full.substr(0, full.find('<'));
    auto colon = head.rfind("::");
    return colon == std::string::npos ? head : head.substr(colon + 2);
}

}  // namespace engine
