// The cached-start benchmark's baseline: a program that only dlopens a module and says so.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::puts("loaded");
    std::fflush(stdout);
    return 0;
}
