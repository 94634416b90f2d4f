/*
 * Checks that a text without a translation is shown as its own key, and that formatted() puts
 * arguments into the "%@" placeholders from left to right.
 */
#include "ProductInstaller/Localization/Localized.h"

#include <gtest/gtest.h>

TEST(Localized, AKeyWithoutEntryIsItself)
{
    EXPECT_EQ(localized("Install"), "Install");
    EXPECT_EQ(localized(""), "");
}

TEST(Localized, FormatsFillPlaceholdersInOrder)
{
    struct Case {
        std::string format;
        std::initializer_list<std::string> arguments;
        std::string expected;
    };
    // Too few or too many arguments are no error: "%@ and %@" with only "one" gives "one and %@",
    // and an argument without a placeholder is dropped.
    const Case cases[] = {
        {"About %@", {"Installer"}, "About Installer"},
        {"By installing, you agree to the %@ and %@",
         {"Privacy Policy", "EULA"},
         "By installing, you agree to the Privacy Policy and EULA"},
        {"Please exit the %@ before reinstalling. If failed to launch, please go and find %@ in Applications.",
         {"Demo", "Demo"},
         "Please exit the Demo before reinstalling. If failed to launch, please go and find Demo in Applications."},
        {"%@ and %@", {"one"}, "one and %@"},
        {"no placeholder", {"unused"}, "no placeholder"},
        {"%@", {"100%@"}, "100%@"}, // an argument is never read as a format
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatted(c.format, c.arguments), c.expected) << c.format;
}
