/*
 * Destroying an object ends its lifetime, so Refs to it read empty.
 */
#include "engine/core/Object.h"

namespace engine {

Object::Object() = default;

Object::~Object() { EndLife(); }

}  // namespace engine
