// Linked first into two builds of a module that differ in one line of this function, as a
// studio's fix does; everything after it in the module moves when its code changes length.
extern "C" __attribute__((visibility("default"))) int tomeva_delta_probe(int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i) {
#if DELTA_VARIANT == 1
        sum += i * 3;
#else
        sum += (i * 7) ^ (sum >> 2);
#endif
    }
    return sum;
}
