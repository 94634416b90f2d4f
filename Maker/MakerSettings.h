#pragma once

#include <string>
#include <vector>

// What a maker asks make-installer for, from its command line and its configuration file,
// before anything is checked: each entry with where it was given, for the messages.
struct MakerEntry {
    std::string name;   // an Info.plist key, a picture's name; empty for a trusted key
    std::string value;  // the key's value, the picture's file, the public key file
    std::string origin; // "--set", "--picture", "--trust", or "FILE:LINE"
};

struct MakerSettings {
    std::vector<MakerEntry> keys;     // --set KEY=VALUE
    std::vector<MakerEntry> pictures; // --picture NAME=FILE
    std::vector<MakerEntry> trust;    // --trust PUBLICFILE

    // The entries of `later` laid over these: its keys and pictures replace the ones of the
    // same name (all "Carousel" pictures at once), its trusted keys are added.
    void layOver(const MakerSettings& later);
};
