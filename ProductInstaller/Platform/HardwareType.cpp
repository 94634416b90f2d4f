/*
 * Classifies the machine by searching the output of one "uname -a" run for Arm names. Both free
 * functions go through one static probe, whose once flag makes concurrent first callers wait until
 * the result is complete.
 */
#include "ProductInstaller/Platform/HardwareType.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/SystemTools.h"

#include <algorithm>
#include <cctype>
#include <string>

int hardwareTypeFromUnameOutput(std::string_view output)
{
    std::string lower(output);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view marker : {"release_arm", "aarch64", "arm64"}) {
        if (lower.find(marker) != std::string::npos) {
            return 1;
        }
    }
    return 0;
}

PIHardwareTypeProbe::PIHardwareTypeProbe(std::filesystem::path unameTool) : unameTool_(std::move(unameTool))
{
}

const MachineHardware& PIHardwareTypeProbe::machineHardware()
{
    std::call_once(determined_, [this] {
        ProcessOptions options;
        options.captureStandardOutput = true;
        auto result = runProcess(unameTool_, {"-a"}, options);
        // A tool that could not be run leaves empty text, which matches no marker, so the type
        // becomes 0.
        hardware_.unameOutput = result ? result->standardOutput : std::string();
        hardware_.type = hardwareTypeFromUnameOutput(hardware_.unameOutput);
    });
    return hardware_;
}

const MachineHardware& machineHardware()
{
    static PIHardwareTypeProbe probe(systemToolPath(SystemTool::Uname));
    return probe.machineHardware();
}

int machineHardwareType()
{
    return machineHardware().type;
}
