// A stamped library that forgot its entry.
extern "C" __attribute__((visibility("default"))) int HotFixVersion() { return 1; }
