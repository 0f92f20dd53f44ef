#include "engine/core/Object.h"

namespace engine {

Object::Object() : life_(std::make_shared<bool>(true)) {}

Object::~Object() { *life_ = false; }

}  // namespace engine
