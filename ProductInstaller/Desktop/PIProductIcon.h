#pragma once

#include "Support/Bundle.h"

#include <filesystem>
#include <optional>
#include <string>

// The product's icon: the file its bundle names by CFBundleIconFile in Contents/Resources
// ("Demo", "Demo.png" or "Demo.svg"), a PNG picture or an SVG drawing, and where the hicolor
// icon theme keeps an icon of its size.
struct PIProductIcon {
    std::filesystem::path file; // in the bundle
    std::string extension;      // "png" or "svg"
    std::string sizeFolder;     // "256x256", "512x512@2" (twice as many pixels), "scalable"
    std::string contents;
};

struct PIProductIconLookup {
    std::optional<PIProductIcon> icon;
    std::string problem; // why the icon the bundle names cannot be used; empty when it names none
};

PIProductIconLookup productIcon(const Bundle& bundle);
