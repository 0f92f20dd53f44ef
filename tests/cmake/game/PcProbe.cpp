// Built from the pkg-config file: prints the ABI fingerprint of the libtomeva it runs against.
#include <cstdio>

#include "EveryHeader.h"

int main() {
    std::printf("%s\n", engine::RunningAbiFingerprint().c_str());
    return 0;
}
