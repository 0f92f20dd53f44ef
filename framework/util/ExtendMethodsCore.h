#pragma once
// ExtendMethodsCore: the static helpers the game code calls as ExtendMethodsCore::Name(receiver, ...).
// It is a namespace split into one header and source per family, so each family stays small.
#if __has_include("framework/util/ExtendMethodsCore_Hierarchy.h")
#include "framework/util/ExtendMethodsCore_Hierarchy.h"
#endif
#if __has_include("framework/util/ExtendMethodsCore_Text.h")
#include "framework/util/ExtendMethodsCore_Text.h"
#endif
#if __has_include("framework/util/ExtendMethodsCore_Values.h")
#include "framework/util/ExtendMethodsCore_Values.h"
#endif
#if __has_include("framework/util/ExtendMethodsCore_Collections.h")
#include "framework/util/ExtendMethodsCore_Collections.h"
#endif
#if __has_include("framework/util/ExtendMethodsCore_Hash.h")
#include "framework/util/ExtendMethodsCore_Hash.h"
#endif
#if __has_include("framework/util/ExtendMethodsCore_Nodes.h")
#include "framework/util/ExtendMethodsCore_Nodes.h"
#endif
#if __has_include("framework/util/ExtendMethodsCore_Scroll.h")
#include "framework/util/ExtendMethodsCore_Scroll.h"
#endif
