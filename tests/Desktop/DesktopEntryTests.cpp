// The entry of an installed copy: its name, categories and window class from the bundle, and
// the copies it cannot be made for.

#include "ProductInstaller/Desktop/PIDesktopEntry.h"
#include "tests/Desktop/DesktopTestSupport.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Builds a bundle for each case, makes its entry, checks the fields and has desktop-file-validate
// judge the written text.
TEST(DesktopEntryForCopy, TakesNameAndCategoriesFromTheBundleAndStaysValid)
{
    struct Case {
        PlistDictionary info;
        const char* name;
        const char* categories;
    };
    // The name is taken from CFBundleDisplayName, then CFBundleName, then the bundle's file name
    // without .app, and an empty display name counts as absent. A newline in the name becomes a
    // space. Categories without a counterpart, such as weather or a foreign identifier, and a
    // missing category all end as Utility.
    const Case cases[] = {
        {{{"CFBundleDisplayName", "Demo Display"}, {"CFBundleName", "Demo"}}, "Demo Display", "Utility;"},
        {{{"CFBundleName", "Demo"}, {"LSApplicationCategoryType", "public.app-category.developer-tools"}},
         "Demo",
         "Development;"},
        {{{"LSApplicationCategoryType", "public.app-category.music"}}, "Product Bundle", "AudioVideo;Audio;"},
        {{{"CFBundleDisplayName", "Two\nlines"}, {"LSApplicationCategoryType", "public.app-category.action-games"}},
         "Two lines",
         "Game;"},
        {{{"CFBundleDisplayName", ""}, {"LSApplicationCategoryType", "public.app-category.weather"}},
         "Product Bundle",
         "Utility;"},
        {{{"LSApplicationCategoryType", "com.example.own"}}, "Product Bundle", "Utility;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const fs::path copy = folder / "Product Bundle.app";
        makeScriptApplication(copy, "com.example.product", c.info);
        const auto making = desktopEntryForCopy(*Bundle::open(copy), std::nullopt);
        ASSERT_TRUE(making.entry) << making.problem;
        EXPECT_EQ(making.entry->name, c.name);
        EXPECT_EQ(making.entry->categories, c.categories);
        // Product is the executable name that makeScriptApplication sets, so the window class
        // stays the same whatever name the entry shows.
        EXPECT_EQ(making.entry->startupWMClass, "Product");
        EXPECT_EQ(making.entry->tryExec, (copy / "Contents/MacOS/Product").string());
        // No icon was passed in, so the entry must not claim one.
        EXPECT_FALSE(making.entry->icon);
        // The validator works on a file and expects the .desktop extension, so the text is written
        // out first.
        writeFile(folder / "com.example.product.desktop", making.entry->text());
        EXPECT_EQ(validationOf(folder / "com.example.product.desktop"), "");
    }
}

TEST(DesktopEntryForCopy, ACopyWithoutAnExecutableThatStartsGetsNone)
{
    TemporaryDirectory folder;
    // Made with makeTestBundle because makeScriptApplication would set CFBundleExecutable, the key
    // that has to be absent here.
    const Bundle unnamed = makeTestBundle(folder / "Unnamed.app", {{"CFBundleIdentifier", "com.example.unnamed"}});
    EXPECT_NE(desktopEntryForCopy(unnamed, std::nullopt).problem.find("names no executable"), std::string::npos);

    makeScriptApplication(folder / "Missing.app", "com.example.missing");
    // Info.plist still names Product but the file is gone, which must be told apart from a bundle
    // that names no executable.
    fs::remove(folder / "Missing.app/Contents/MacOS/Product");
    EXPECT_NE(desktopEntryForCopy(*Bundle::open(folder / "Missing.app"), std::nullopt)
                  .problem.find("cannot be started"),
              std::string::npos);
}

} // namespace
