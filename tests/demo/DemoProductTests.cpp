/*
 * Checks the demo product on two levels: the functions that classify and describe launch arguments
 * are called directly, and the built executable is started as a child process and judged by its
 * output, its exit status and the JSON file it writes. One table of arguments feeds both levels,
 * so the program has to print the line that the function returns. Environment variables set before
 * each start decide whether a window can open and where the arguments are written.
 */
#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Base64.h"
#include "demo/product/DemoLaunchArgument.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const std::filesystem::path demoExecutable = PI_DEMO_DIR "/Demo.app/Contents/MacOS/Demo";
// Compact, with the keys of each object in alphabetical order. The text therefore stays the same
// whether it is printed as received or parsed and written again by nlohmann::json, whose default
// objects sort their keys.
const std::string clientActions = R"({"client_actions":[{"action":"goto","data":{},"id":"home","module":"global"}]})";

struct ArgumentCase {
    const char* name;
    std::string argument;
    DemoLaunchArgument::Kind kind;
    std::string line; // what the product prints for it alone
};

void PrintTo(const ArgumentCase& argument, std::ostream* stream)
{
    *stream << argument.name;
}

// The two broken parameters fail at different stages: '*' is outside the base64 alphabet, while
// "{no json" decodes well and then fails as JSON. The clipboard case shows that quotes inside a
// text are printed with backslashes.
std::vector<ArgumentCase> argumentCases()
{
    using Kind = DemoLaunchArgument::Kind;
    return {
        {"LaunchParameter", "rxapplaunch://" + base64Encode(clientActions), Kind::LaunchParameter,
         "Demo started with launch parameter " + clientActions},
        {"NotBase64", "rxapplaunch://not*base64", Kind::BrokenParameter,
         "Demo started with a launch parameter that is not base64: rxapplaunch://not*base64"},
        {"NotJson", "rxapplaunch://" + base64Encode("{no json"), Kind::BrokenParameter,
         "Demo started with a launch parameter that is not JSON: rxapplaunch://" + base64Encode("{no json")},
        {"ClipboardText", "rxclip: open \"page\"", Kind::Text, "Demo started with text \"rxclip: open \\\"page\\\"\""},
        {"EmptyText", "", Kind::Text, "Demo started with text \"\""},
    };
}

class DemoArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(DemoArgument, IsReadAndDescribed)
{
    const auto& expected = GetParam();
    auto read = readLaunchArgument(expected.argument);
    EXPECT_EQ(read.kind, expected.kind);
    EXPECT_EQ(read.argument, expected.argument);
    if (expected.kind == DemoLaunchArgument::Kind::LaunchParameter) {
        // Compared as parsed values, so spacing and key order do not matter here; the description
        // below has to match exactly.
        EXPECT_EQ(nlohmann::json::parse(read.json), nlohmann::json::parse(clientActions));
    }
    EXPECT_EQ(describeLaunch({expected.argument}), expected.line);
}

TEST_P(DemoArgument, IsShownByTheProductWithoutADisplayAndWrittenToTheArgumentFile)
{
    TemporaryDirectory folder;
    ScopedEnvironment environment;
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    environment.set("DEMO_ARGV_FILE", (folder / "argv.json").string());
    ProcessOptions options;
    options.captureStandardOutput = true;
    options.discardStandardError = true;
    auto result = runProcess(demoExecutable, {GetParam().argument}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_EQ(result->standardOutput, GetParam().line + "\n");
    // The argument must arrive as one array element even when it is empty: that case expects [""],
    // not [].
    EXPECT_EQ(nlohmann::json::parse(readFile(folder / "argv.json")), nlohmann::json::array({GetParam().argument}));
}

// The generator puts the case's name into the test's name in place of an index. GoogleTest wants
// these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, DemoArgument, ::testing::ValuesIn(argumentCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DemoProduct, SaysSoWhenStartedWithoutOrWithSeveralArguments)
{
    EXPECT_EQ(describeLaunch({}), "Demo started without an argument");
    // Only the first part carries "Demo started with"; later ones are joined by "; ". The "[1]"
    // shows that a launch parameter may be a JSON array as well as an object.
    EXPECT_EQ(describeLaunch({"a", "rxapplaunch://" + base64Encode("[1]")}),
              "Demo started with text \"a\"; launch parameter [1]");

    TemporaryDirectory folder;
    ScopedEnvironment environment;
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    environment.set("DEMO_ARGV_FILE", (folder / "argv.json").string());
    ProcessOptions options;
    options.captureStandardOutput = true;
    auto result = runProcess(demoExecutable, {}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, "Demo started without an argument\n");
    // Compared as text, unlike in the parameterized test, so the closing line break is checked
    // too.
    EXPECT_EQ(readFile(folder / "argv.json"), "[]\n");
}

TEST(DemoProduct, ShowsAWindowWhenThereIsADisplay)
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display (the test scripts run the suites under Xvfb)";
    }
    ScopedEnvironment environment;
    // Has the product close its window by itself, so that the child ends and runProcess can
    // return.
    environment.set("DEMO_CLOSE_WHEN_SHOWN", "1");
    environment.unset("DEMO_ARGV_FILE");
    ProcessOptions options;
    options.captureStandardOutput = true;
    options.discardStandardError = true;
    auto result = runProcess(demoExecutable, {"rxapplaunch://" + base64Encode(clientActions)}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_NE(result->standardOutput.find("Demo window shown"), std::string::npos) << result->standardOutput;
}

TEST(DemoProduct, WithoutAWindowSaysWhyAndGoesOnWithoutIt)
{
    // A copy of the product without its window module, and the product on a display that
    // cannot be opened: each still writes its arguments and ends well.
    struct Case {
        const char* name;
        bool withoutModule;
        std::string reason;
    };
    for (const Case& noWindow : {Case{"module missing", true, "libDemoWindow.so: no such module"},
                                 Case{"display missing", false, "the display cannot be opened"}}) {
        SCOPED_TRACE(noWindow.name);
        TemporaryDirectory folder;
        // Each case works on its own copy, because one of them deletes the window module and the
        // built product has to stay whole for the other tests.
        std::filesystem::copy(PI_DEMO_DIR "/Demo.app", folder / "Demo.app", std::filesystem::copy_options::recursive);
        if (noWindow.withoutModule) {
            std::filesystem::remove(folder / "Demo.app/Contents/PlugIns/libDemoWindow.so");
        }
        ScopedEnvironment environment;
        // No X server listens on this display.
        environment.set("DISPLAY", ":65000");
        // With only DISPLAY set, the product has a reason to try for a window, and a running
        // Wayland session cannot provide one in its place.
        environment.unset("WAYLAND_DISPLAY");
        environment.set("DEMO_ARGV_FILE", (folder / "argv.json").string());
        writeFile(folder / "output.txt", "");
        ProcessOptions options;
        options.outputFile = folder / "output.txt";
        auto result = runProcess(folder / "Demo.app/Contents/MacOS/Demo", {"text"}, options);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 0);
        const std::string output = readFile(folder / "output.txt");
        // The output is searched, not compared whole, because it holds the usual launch line as
        // well as the message about the window.
        EXPECT_NE(output.find("Demo started with text \"text\"\n"), std::string::npos) << output;
        EXPECT_NE(output.find("Demo: no window: "), std::string::npos) << output;
        EXPECT_NE(output.find(noWindow.reason), std::string::npos) << output;
        EXPECT_EQ(readFile(folder / "argv.json"), "[\"text\"]\n");
    }
}

} // namespace
