#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace engine {

// A material: a name, the shader it uses and the shader keywords switched on for it.
class TOMEVA_API Material {
public:
    explicit Material(std::string shaderName = "UI/Default", std::string name = {})
        : shaderName_(std::move(shaderName)), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    const std::string& shaderName() const { return shaderName_; }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    // The keywords switched on, in the order they were switched on.
    const std::vector<std::string>& shaderKeywords() const { return keywords_; }

private:
    std::string shaderName_;
    std::string name_;
    std::vector<std::string> keywords_;
};

}  // namespace engine
