#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

class PIGoogleReporter;

// The machine hardware type: 1 for an Arm machine, 0 for any other (Intel) machine. The first
// call runs "uname -a" on the calling thread and sends the "Task" / "Run_Uname" event with its
// output; later calls answer from the cache.
int machineHardwareType();

// 1 when the lower-cased output of "uname -a" names an Arm machine, else 0.
int hardwareTypeFromUnameOutput(std::string_view output);

// The determination itself, with the tool and the reporter it uses; `machineHardwareType`
// keeps one of these for the process.
class PIHardwareTypeProbe {
public:
    PIHardwareTypeProbe(std::filesystem::path unameTool, PIGoogleReporter& reporter);
    int machineHardwareType();

private:
    std::filesystem::path unameTool_;
    PIGoogleReporter& reporter_;
    std::once_flag determined_;
    int type_ = 0;
};
