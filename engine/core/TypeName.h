#pragma once
#include <string>
#include <typeinfo>

#include "engine/Export.h"

namespace engine {

// The demangled name of a type ("framework::Main", "std::vector<int>"); defined with the error text.
TOMEVA_API std::string DemangledName(const std::type_info& type);
// The simple class name: no namespaces, no template arguments ("Main").
TOMEVA_API std::string SimpleName(const std::type_info& type);

template <class T>
std::string SimpleTypeName() {
    return SimpleName(typeid(T));
}

}  // namespace engine
