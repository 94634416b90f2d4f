// A library for the module loading tests, built once as the "system's" copy and once as the
// bundle's carried copy (PI_PROBE_ORIGIN tells them apart), under one soname.
extern "C" __attribute__((visibility("default"))) const char* PIProbeLeafOrigin()
{
    return PI_PROBE_ORIGIN;
}
