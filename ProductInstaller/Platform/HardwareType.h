#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// The machine hardware type, from what "uname -a" says: 1 for an Arm machine, 0 for any other
// (Intel) machine. The tool's output goes with it, for the reports that tell it.
struct MachineHardware {
    int type = 0;
    std::string unameOutput; // empty when the tool could not be run
};

// This machine's, determined once per process: the first call runs "uname -a" on the calling
// thread, later calls answer from what it said.
const MachineHardware& machineHardware();
int machineHardwareType();

// 1 when the lower-cased output of "uname -a" names an Arm machine, else 0.
int hardwareTypeFromUnameOutput(std::string_view output);

// The determination itself, with the tool it runs; `machineHardware` keeps one of these for
// the process. Safe to use from any thread.
class PIHardwareTypeProbe {
public:
    explicit PIHardwareTypeProbe(std::filesystem::path unameTool);
    const MachineHardware& machineHardware();
    int machineHardwareType() { return machineHardware().type; }

private:
    std::filesystem::path unameTool_;
    std::once_flag determined_;
    MachineHardware hardware_;
};
