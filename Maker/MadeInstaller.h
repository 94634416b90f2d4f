#pragma once

#include "Maker/InstallerKeys.h"
#include "Maker/InstallerPictures.h"
#include "Maker/MakerSettings.h"
#include "tools/Common/SigningKeys.h"

#include <string>
#include <vector>

// Everything a made installer holds of its maker, checked: its keys, its pictures and the
// signing keys it trusts (at least one; each public key file's name is the key's name).
struct MadeInstaller {
    InstallerKeys::Checked keys;
    InstallerPictures::Checked pictures;
    std::vector<SigningKeys::TrustedKey> trustedKeys;
    std::vector<std::string> problems; // all of the three's, one line each; empty when it can be made
};

MadeInstaller checkMadeInstaller(const MakerSettings& settings);
