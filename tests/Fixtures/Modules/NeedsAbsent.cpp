// A window module whose library is missing on every machine (Absent.cpp): it never loads.
extern "C" int PIProbeAbsent();

extern "C" __attribute__((visibility("default"))) int PIRunWindowInstaller()
{
    return PIProbeAbsent();
}
