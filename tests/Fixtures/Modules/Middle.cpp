// A library that needs another (Leaf.cpp), built as the system's and as the carried copy.
extern "C" const char* PIProbeLeafOrigin();

extern "C" __attribute__((visibility("default"))) const char* PIProbeMiddleOrigin()
{
    return PI_PROBE_ORIGIN;
}

extern "C" __attribute__((visibility("default"))) const char* PIProbeMiddleLeafOrigin()
{
    return PIProbeLeafOrigin();
}
