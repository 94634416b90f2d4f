// The product's icon as its bundle names it, and where the icon theme keeps it.

#include "ProductInstaller/Desktop/PIProductIcon.h"
#include "tests/Desktop/DesktopTestSupport.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The drawing declares 64 by 64, yet the cases below expect it in scalable and not in a 64x64
// folder: a drawing is not filed by its size.
constexpr char svgDrawing[] = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
                              "height=\"64\"><rect width=\"64\" height=\"64\" fill=\"#2080F0\"/></svg>\n";

// Each case builds a bundle with one picture in its resources and checks the four things a lookup
// hands on: the file, its extension, its folder in the theme and its bytes.
TEST(ProductIcon, IsFoundWithOrWithoutItsExtensionAndPlacedAtItsSize)
{
    struct Case {
        const char* iconKey;
        const char* file;
        std::string contents;
        const char* sizeFolder;
    };
    // An exact size goes before a doubled one: 256 is also twice 128, and 48 twice 24, yet both
    // expect their plain folder. Only 1024 (2 × 512) and 44 (2 × 22) expect a folder with @2.
    const Case cases[] = {
        {"Demo", "Demo.png", pngPicture(256, 256), "256x256"},
        {"Demo.png", "Demo.png", pngPicture(48, 48), "48x48"},
        {"Demo", "Demo.svg", svgDrawing, "scalable"},
        {"Demo.svg", "Demo.svg", svgDrawing, "scalable"},
        {"Demo.PNG", "Demo.PNG", pngPicture(16, 16), "16x16"},
        // Twice a size of the theme: its folder for pictures of twice as many pixels.
        {"Demo", "Demo.png", pngPicture(1024, 1024), "512x512@2"},
        {"Demo", "Demo.png", pngPicture(44, 44), "22x22@2"},
    };
    for (const Case& c : cases) {
        // Every case gets a folder of its own, since a Demo.png left by an earlier case could
        // answer for the key Demo where only Demo.svg should be found.
        TemporaryDirectory folder;
        const Bundle bundle = makeTestBundle(folder / "Demo.app", {{"CFBundleIconFile", c.iconKey}});
        writeFile(bundle.resourcesPath() / c.file, c.contents);
        const auto lookup = productIcon(bundle);
        // A lookup without an icon has to end the test here, because the lines below dereference
        // it.
        ASSERT_TRUE(lookup.icon) << c.iconKey << " " << c.file << ": " << lookup.problem;
        EXPECT_EQ(lookup.icon->file, bundle.resourcesPath() / c.file);
        // The extension is expected without its dot and in lower case, so Demo.PNG must give png.
        EXPECT_EQ(lookup.icon->extension, fs::path(c.file).extension() == ".svg" ? "svg" : "png");
        EXPECT_EQ(lookup.icon->sizeFolder, c.sizeFolder) << c.file;
        EXPECT_EQ(lookup.icon->contents, c.contents);
    }
}

TEST(ProductIcon, ABundleWithoutIconKeyHasNoIconAndNoProblem)
{
    TemporaryDirectory folder;
    const Bundle bundle = makeTestBundle(folder / "Demo.app", {});
    // The picture would do as an icon, so a lookup that guessed at files without being given the
    // key would show up here.
    writeFile(bundle.resourcesPath() / "Demo.png", pngPicture(256, 256));
    const auto lookup = productIcon(bundle);
    EXPECT_FALSE(lookup.icon);
    // The empty problem tells a bundle that asks for no icon from one whose icon was refused.
    EXPECT_EQ(lookup.problem, "");
}

TEST(ProductIcon, WhatCannotStandInTheThemeIsRefusedWithAReason)
{
    struct Case {
        const char* what;
        const char* iconKey;
        const char* file; // written in Contents/Resources when not empty
        std::string contents;
        const char* reason;
    };
    // The truncated picture keeps 20 bytes: 8 of signature, 8 of chunk length and type, and 4 of
    // width, so it breaks off before the height. The square of 300 fails because neither 300 nor
    // its half, 150, is a size with a folder.
    const Case cases[] = {
        {"not square", "Demo", "Demo.png", pngPicture(256, 128), "256×128 pixels, not square"},
        {"a size without a place", "Demo", "Demo.png", pngPicture(300, 300), "300×300 pixels, a size"},
        {"no PNG", "Demo", "Demo.png", "GIF89a this is no PNG", "is no PNG picture"},
        {"a truncated PNG", "Demo", "Demo.png", pngPicture(64, 64).substr(0, 20), "is no PNG picture"},
        {"no SVG", "Demo.svg", "Demo.svg", "plain text", "is no SVG drawing"},
        {"only the platform's own format", "AppIcon", "AppIcon.icns", "icns", "is no PNG or SVG file"},
        {"missing", "Demo", "", "", "is no PNG or SVG file"},
        {"a path", "../../Demo.png", "", "", "is no file name"},
        {"a folder", "Demo.png", "Demo.png/inside", "x", "is no regular file"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory folder;
        const Bundle bundle = makeTestBundle(folder / "Demo.app", {{"CFBundleIconFile", c.iconKey}});
        // An empty name would make the path the resources folder itself, so such a case writes
        // nothing.
        if (c.file[0] != '\0') {
            writeFile(bundle.resourcesPath() / c.file, c.contents);
        }
        const auto lookup = productIcon(bundle);
        EXPECT_FALSE(lookup.icon) << c.what;
        EXPECT_NE(lookup.problem.find(c.reason), std::string::npos) << c.what << ": " << lookup.problem;
    }
}

TEST(ProductIcon, ALinkIsFollowedOnlyInsideTheBundle)
{
    TemporaryDirectory folder;
    const Bundle bundle = makeTestBundle(folder / "Demo.app", {{"CFBundleIconFile", "Demo"}});
    const std::string picture = pngPicture(128, 128);
    // The picture lies beside the resources folder, so the link leaves that folder but stays in
    // the bundle.
    writeFile(bundle.contentsPath() / "Shared" / "Picture.png", picture);
    fs::create_symlink("../Shared/Picture.png", bundle.resourcesPath() / "Demo.png");
    const auto inside = productIcon(bundle);
    ASSERT_TRUE(inside.icon) << inside.problem;
    EXPECT_EQ(inside.icon->contents, picture);

    // A link to a file outside would copy that file where everyone may read it.
    writeFile(folder / "secret.png", pngPicture(128, 128), 0600);
    // This removes the link and not the picture it points to; create_symlink fails on a name that
    // is taken.
    fs::remove(bundle.resourcesPath() / "Demo.png");
    // The picture outside is a square of 128 like the one inside, so only its place can be the
    // reason for the refusal.
    fs::create_symlink(folder / "secret.png", bundle.resourcesPath() / "Demo.png");
    const auto outside = productIcon(bundle);
    EXPECT_FALSE(outside.icon);
    EXPECT_NE(outside.problem.find("leads out of the bundle"), std::string::npos) << outside.problem;
}

} // namespace
