#pragma once
#include <functional>

#include "engine/Export.h"
#include "engine/java/JavaObject.h"

namespace engine::java {

// A java.lang.Runnable whose run() plays `body` once, on the Java thread that runs it (on a
// phone the UI thread, when handed to runOnUiThread). Empty when there is no Java here. A body
// runs on a thread of Java's: it may only make Java calls and touch what it captured.
TOMEVA_API JavaObject MakeRunnable(std::function<void()> body);

}  // namespace engine::java
