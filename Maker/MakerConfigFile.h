#pragma once

#include "Maker/MakerSettings.h"

#include <filesystem>
#include <string>
#include <vector>

// The configuration file of make-installer (--config FILE), in lines a maker writes by hand:
//
//   # Tally's installer               a comment: # first on its line (elsewhere it is text)
//   CFBundleName = Tally Setup        an Info.plist key and its value; the spaces around go
//   GATrackerID =                     an empty value: for a channel, switched off
//   trust = keys/tally.public         a public key file the installer trusts (one line each)
//   [pictures]                        the lines below name pictures: NAME = FILE
//   AppIcon = art/icon.png
//   Carousel = art/slide-1.png        (a line for each picture of the carousel)
//   [settings]                        the lines below are keys again
//
// Files are named relative to the folder the configuration file lies in. A key or a picture
// given twice is refused, as is a line that is none of the above.
struct MakerConfigFile {
    MakerSettings settings;
    std::vector<std::string> problems; // "FILE:LINE: what", one line each
};

MakerConfigFile readMakerConfigFile(const std::filesystem::path& file);
