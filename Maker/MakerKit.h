#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The maker's kit: one folder, wherever it was copied to, holding make-installer and what it
// makes an installer of:
//   make-installer, demo-packager       the tool, and the packer of zip, dmg and pkg packages
//   ProductInstaller.app                the installer bundle of no product (stripped), the template
//   make-run, run-header.sh, copy-stripped, xzdec
//                                       what makes the one file (as the build makes the demo's)
struct MakerKit {
    std::filesystem::path folder;

    std::filesystem::path templateBundle() const { return folder / "ProductInstaller.app"; }
    std::filesystem::path makeRun() const { return folder / "make-run"; }

    // The kit of the running make-installer; none, with what is missing, when it is incomplete.
    static std::optional<MakerKit> find(std::string& problem);
};
