#pragma once
// libtomeva hides every symbol unless it is exported here. Class templates that hold class-wide
// state (singleton instances) and exception types are exported too, so that the player and every
// hot-update module see one copy of each.
#define TOMEVA_API __attribute__((visibility("default")))
