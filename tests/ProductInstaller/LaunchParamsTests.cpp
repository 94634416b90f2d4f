/*
 * Checks the parameter that is handed to the installed application at launch: a scheme followed by
 * Base64 of a JSON text, built from the bundle's LaunchSceneCode. parameterFor writes a bundle and
 * asks PILaunchParams for the parameter, and decodedJson undoes the encoding so that the tests can
 * compare the JSON itself.
 */
#include "ProductInstaller/Configuration/PILaunchParams.h"
#include "ProductInstaller/Configuration/StringExtensions.h"

#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The JSON text inside a launch parameter.
std::string decodedJson(const std::string& parameter)
{
    const std::string scheme = "rxapplaunch://";
    EXPECT_TRUE(parameter.starts_with(scheme)) << parameter;
    auto json = fromBase64String(parameter.substr(scheme.size()));
    // EXPECT is used because ASSERT works only in functions that return nothing. A text that
    // cannot be decoded is reported here and goes on as an empty string.
    EXPECT_TRUE(json) << parameter;
    return json.value_or("");
}

class LaunchParams : public ::testing::Test {
protected:
    std::optional<std::string> parameterFor(const PlistDictionary& info)
    {
        return PILaunchParams::jsonString(makeTestBundle(folder / "Installer.app", info));
    }
    TemporaryDirectory folder;
};

TEST_F(LaunchParams, SceneCodeBecomesTheGotoTarget)
{
    auto parameter = parameterFor({{"LaunchSceneCode", "home"}});
    ASSERT_TRUE(parameter);
    // Compared as text, so the order of the keys and the absence of spaces count as well.
    EXPECT_EQ(decodedJson(*parameter),
              R"({"client_actions":[{"action":"goto","data":{},"id":"home","module":"global"}]})");
    EXPECT_EQ(parameter->find_first_of("%"), std::string::npos) << "nothing is percent-escaped";
}

TEST_F(LaunchParams, NoSceneCodeGivesNoParameter)
{
    // A missing code and an empty one both give no parameter, not one with an empty target.
    EXPECT_EQ(parameterFor({}), std::nullopt);
    EXPECT_EQ(parameterFor({{"LaunchSceneCode", ""}}), std::nullopt);
}

TEST_F(LaunchParams, AnyCodeGivesValidJsonThatCarriesItUnchanged)
{
    // Quotes, backslashes and line breaks would break the JSON if the code were pasted in without
    // escaping.
    for (const std::string code : {"a\"b", "back\\slash", "line\nbreak", "场景/中文", "</script>"}) {
        auto parameter = parameterFor({{"LaunchSceneCode", code}});
        ASSERT_TRUE(parameter) << code;
        // With false as the last argument, parse returns a discarded value for bad JSON instead of
        // throwing, and the next line checks for it.
        auto json = nlohmann::json::parse(decodedJson(*parameter), nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << code;
        EXPECT_EQ(json["client_actions"][0]["id"], code);
        EXPECT_EQ(json["client_actions"][0]["module"], "global");
    }
}

} // namespace
