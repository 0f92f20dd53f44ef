/*
 * Builds sprites that share ownership of their texture, and switches material keywords on and off
 * in a list searched by exact match.
 */
#include <algorithm>

#include "engine/ui/Material.h"
#include "engine/ui/Sprite.h"

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit) {
    if (!texture) return nullptr;
    auto sprite = std::make_shared<Sprite>();
    sprite->texture_ = std::move(texture);
    sprite->rect_ = rect;
    sprite->pivot_ = pivot;
    // NaN fails this comparison too, so it gets the default like zero and negatives.
    sprite->pixelsPerUnit_ = pixelsPerUnit > 0 ? pixelsPerUnit : kDefaultPixelsPerUnit;
    // Read through the member: the parameter was moved from above and is now null.
    sprite->name_ = sprite->texture_->name;
    return sprite;
}

void Material::EnableKeyword(std::string_view keyword) {
    // Enabling twice adds one entry, so a single disable suffices.
    if (keyword.empty() || IsKeywordEnabled(keyword)) return;
    keywords_.emplace_back(keyword);
}

void Material::DisableKeyword(std::string_view keyword) {
    std::erase_if(keywords_, [&](const std::string& k) { return k == keyword; });
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::find(keywords_.begin(), keywords_.end(), keyword) != keywords_.end();
}

}  // namespace engine
