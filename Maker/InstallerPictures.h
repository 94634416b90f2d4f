#pragma once

#include "Maker/MakerSettings.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The pictures of a made installer, PNG files of its bundle's Contents/Resources: AppIcon.png
// (the application icon), Background.png (the welcome face, 640 × 460 points), Loading.png (the
// promotional area's placeholder, 640 × 360) and the carousel's pictures in Resources/Carousel
// (shown in the welcome face's place when there are any). A maker gives them as
// NAME=FILE, NAME one of AppIcon, Background, Loading and Carousel; Carousel once per
// picture, the first one taking the place of all the template's, and "Carousel=" (no file)
// for none.
namespace InstallerPictures {

struct Checked {
    std::map<std::string, std::filesystem::path> pictures;      // file name in Resources → the maker's file
    std::optional<std::vector<std::filesystem::path>> carousel; // none: the template's stay
    std::vector<std::string> problems;
};

Checked check(const std::vector<MakerEntry>& pictures);

} // namespace InstallerPictures
