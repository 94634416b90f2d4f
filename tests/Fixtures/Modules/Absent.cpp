// A library that is built and never installed anywhere: what a module needing it misses.
extern "C" __attribute__((visibility("default"))) int PIProbeAbsent()
{
    return 1;
}
