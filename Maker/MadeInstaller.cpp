/*
 * Runs the checks of keys, pictures and trusted signing keys over the merged settings and joins
 * their problems in that order. The caller gets the checked parts together with one list, which
 * decides whether an installer can be made.
 */
#include "Maker/MadeInstaller.h"

MadeInstaller checkMadeInstaller(const MakerSettings& settings)
{
    MadeInstaller made;
    made.keys = InstallerKeys::check(settings.keys);
    made.pictures = InstallerPictures::check(settings.pictures);
    made.problems = made.keys.problems;
    made.problems.insert(made.problems.end(), made.pictures.problems.begin(), made.pictures.problems.end());

    for (const auto& entry : settings.trust) {
        auto publicKey = SigningKeys::readPublicKeyFile(entry.value);
        if (!publicKey) {
            made.problems.push_back("--trust (" + entry.origin + "): " + entry.value +
                                    " holds no public key (make-installer --generate-key makes one)");
            continue;
        }
        // The key's name is the file name without its last extension: "keys/tally.public" becomes
        // "tally".
        made.trustedKeys.push_back({std::filesystem::path(entry.value).stem().string(), *publicKey, true});
    }
    // Asks for the entries given, not the keys read, so a maker whose only key file was unreadable
    // gets just the message about that file.
    if (settings.trust.empty()) {
        made.problems.push_back("--trust: no signing key is trusted, so no product would be installed; give the "
                                "public key file of each key that signs your product (--trust FILE)");
    }
    return made;
}
