/*
 * Checks how the machine's processor type is read from what uname prints, where 1 means Arm and 0
 * means Intel or unknown. hardwareTypeFromUnameOutput judges a text alone, and PIHardwareTypeProbe
 * runs a given tool and keeps its answer. The probe is tested with a small script in place of
 * uname, and the last test compares the free function with the real tool.
 */
#include "ProductInstaller/Platform/HardwareType.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(HardwareType, ArmIsRecognisedFromUnameOutput)
{
    struct Case {
        const char* output;
        int type;
    };
    // Either "arm64" or "aarch64" marks an Arm machine, and the upper-case AARCH64 row shows that
    // case does not matter. "amd64" differs from "arm64" by one letter and must give 0, as must an
    // empty output.
    for (const Case& c : {
             Case{"Darwin mac 20.1.0 Darwin Kernel Version 20.1.0: root:xnu-7195.50.7~2/RELEASE_ARM64_T8101 arm64", 1},
             Case{"Linux host 6.1.0-13-arm64 #1 SMP Debian 6.1.55-1 (2023-09-29) aarch64 GNU/Linux", 1},
             Case{"Linux host 6.1.0 #1 SMP AARCH64", 1},
             Case{"Darwin mac 19.6.0 Darwin Kernel Version 19.6.0: root:xnu-6153/RELEASE_X86_64 x86_64", 0},
             Case{"Linux host 6.1.0-13-amd64 #1 SMP Debian x86_64 GNU/Linux", 0},
             Case{"", 0},
         }) {
        EXPECT_EQ(hardwareTypeFromUnameOutput(c.output), c.type) << c.output;
    }
}

class HardwareProbe : public ::testing::Test {
protected:
    // A stand-in for uname that counts its runs and prints an Arm machine's line.
    std::filesystem::path countingUname()
    {
        // Each run appends one line to the file "runs", so its content tells how often the tool
        // was started. The script also echoes its first argument, which shows what it was called
        // with.
        auto tool = folder / "uname";
        writeFile(tool,
                  "#!/bin/sh\necho run >> '" + (folder / "runs").string() +
                      "'\n"
                      "echo \"Linux host 6.1.0 #1 SMP $1 aarch64 GNU/Linux\"\n",
                  0755);
        return tool;
    }

    TemporaryDirectory folder;
};

TEST_F(HardwareProbe, RunsUnameOnceAndKeepsWhatItSaid)
{
    PIHardwareTypeProbe probe(countingUname());
    EXPECT_EQ(probe.machineHardwareType(), 1);
    EXPECT_EQ(probe.machineHardwareType(), 1);
    // The question is also asked from a second thread, after the first answers are in, because the
    // kept answer belongs to the probe and not to a thread.
    std::thread other([&] { EXPECT_EQ(probe.machineHardwareType(), 1); });
    other.join();

    // Three questions, one run. The "-a" in the output is the argument that the probe passed, and
    // the final line break is kept.
    EXPECT_EQ(readFile(folder / "runs"), "run\n");
    EXPECT_EQ(probe.machineHardware().unameOutput, "Linux host 6.1.0 #1 SMP -a aarch64 GNU/Linux\n");
}

TEST_F(HardwareProbe, AMissingToolMeansIntelWithNothingSaid)
{
    // No file of this name is created, so the tool cannot start; the probe then falls back to 0
    // with an empty output.
    PIHardwareTypeProbe probe(folder / "no-uname");
    EXPECT_EQ(probe.machineHardwareType(), 0);
    EXPECT_EQ(probe.machineHardware().unameOutput, "");
}

TEST(HardwareTypeOfThisMachine, MatchesItsUname)
{
    // The real tool: this machine's answer must agree with what uname itself says.
    std::FILE* pipe = ::popen("/usr/bin/uname -a", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512] = {0};
    std::string output;
    // fgets hands over at most 511 characters at a time, so the pieces are joined until the pipe
    // ends.
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    ::pclose(pipe);
    EXPECT_EQ(machineHardwareType(), hardwareTypeFromUnameOutput(output));
}

} // namespace
