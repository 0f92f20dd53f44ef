// Built from the pkg-config file: prints the ABI fingerprint of the libtomeva it runs against and
// the Java bridge jar that library found beside itself (an empty line when none).
#include <cstdio>

#include "EveryHeader.h"

int main() {
    std::printf("%s\n%s\n", engine::RunningAbiFingerprint().c_str(), engine::java::Jvm::BridgeClassPath().c_str());
    return 0;
}
