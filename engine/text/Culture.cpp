/*
 * Holds one constant invariant culture and one replaceable device culture, both built on first
 * use. Current() hands out a reference to the shared device object, so SetCurrent and ResetCurrent
 * also change what earlier callers see through theirs.
 */
#include "engine/text/Culture.h"

namespace engine {

namespace {

Culture MakeInvariant() {
    Culture c;
    c.name = "";
    return c;
}

Culture MakeDevice() {
    Culture c;
    c.name = "device";
    c.percentPositivePattern = 1;
    c.percentNegativePattern = 1;
    return c;
}

Culture& DeviceCulture() {
    static Culture current = MakeDevice();
    return current;
}

}  // namespace

const Culture& Culture::Invariant() {
    static const Culture invariant = MakeInvariant();
    return invariant;
}

const Culture& Culture::Current() { return DeviceCulture(); }

void Culture::SetCurrent(const Culture& culture) { DeviceCulture() = culture; }

void Culture::ResetCurrent() { DeviceCulture() = MakeDevice(); }

}  // namespace engine
