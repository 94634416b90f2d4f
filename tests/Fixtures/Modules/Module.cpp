// A module like the installer's window: it needs Middle, which needs Leaf.
#include <string>

extern "C" const char* PIProbeMiddleOrigin();
extern "C" const char* PIProbeMiddleLeafOrigin();

extern "C" __attribute__((visibility("default"))) const char* PIProbeAnswer()
{
    static const std::string answer =
        std::string("middle:") + PIProbeMiddleOrigin() + " leaf:" + PIProbeMiddleLeafOrigin();
    return answer.c_str();
}
