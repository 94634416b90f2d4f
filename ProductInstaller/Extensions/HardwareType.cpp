/*
 * Tells Arm machines from others by the text "uname -a" prints. One probe serves the whole
 * process: its first call runs the tool, reports the output and stores the type, which later calls
 * return.
 */
#include "ProductInstaller/Extensions/HardwareType.h"

#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/SystemTools.h"

#include <algorithm>
#include <cctype>
#include <string>

int hardwareTypeFromUnameOutput(std::string_view output)
{
    std::string lower(output);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view marker : {"release_arm", "aarch64", "arm64"}) {
        if (lower.find(marker) != std::string::npos) {
            return 1;
        }
    }
    return 0;
}

PIHardwareTypeProbe::PIHardwareTypeProbe(std::filesystem::path unameTool, PIGoogleReporter& reporter)
    : unameTool_(std::move(unameTool)), reporter_(reporter)
{
}

int PIHardwareTypeProbe::machineHardwareType()
{
    // Threads that arrive during the first run wait here until it ends, so type_ can be read
    // afterwards without a lock.
    std::call_once(determined_, [this] {
        ProcessOptions options;
        options.captureStandardOutput = true;
        auto result = runProcess(unameTool_, {"-a"}, options);
        // A tool that could not be run counts as empty output, which is still reported and gives
        // 0.
        const std::string output = result ? result->standardOutput : std::string();
        reporter_.event("Task", "Run_Uname", output);
        type_ = hardwareTypeFromUnameOutput(output);
    });
    return type_;
}

int machineHardwareType()
{
    static PIHardwareTypeProbe probe(systemToolPath(SystemTool::Uname), PIGoogleReporter::shared());
    return probe.machineHardwareType();
}
