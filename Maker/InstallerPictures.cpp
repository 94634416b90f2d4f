/*
 * Checks the pictures a maker gives and sorts them into single pictures, keyed by their file name
 * in the bundle, and the ordered list of the carousel. Each file is opened and its signature read,
 * but nothing is copied here. Refused entries become problem lines and the rest are still checked.
 */
#include "Maker/InstallerPictures.h"

#include <fstream>
#include <set>

namespace InstallerPictures {

namespace {

// What is wrong with the file as a picture of the window; empty when nothing is.
std::string pictureProblem(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return "cannot read " + file.string();
    }
    char signature[8] = {};
    stream.read(signature, sizeof signature);
    // A file shorter than the signature is caught by gcount(). Binary mode matters, as the
    // signature contains line-end bytes.
    if (stream.gcount() != sizeof signature || std::string(signature, sizeof signature) != "\x89PNG\r\n\x1a\n") {
        return file.string() + " is no PNG picture";
    }
    return {};
}

} // namespace

Checked check(const std::vector<MakerEntry>& pictures)
{
    Checked checked;
    std::set<std::string> given;
    for (const auto& entry : pictures) {
        auto problem = [&](const std::string& what) {
            checked.problems.push_back(entry.name + " (" + entry.origin + "): " + what);
        };
        const bool carousel = entry.name == "Carousel";
        if (!carousel && entry.name != "AppIcon" && entry.name != "Background" && entry.name != "Loading") {
            problem("is no picture of the installer (AppIcon, Background, Loading or Carousel)");
            continue;
        }
        // The name is noted before its file is looked at, so a second entry is refused even when
        // the first one's file was bad.
        if (!carousel && !given.insert(entry.name).second) {
            problem("is given twice");
            continue;
        }
        // Done before the value is looked at: "Carousel=" leaves a list that exists but is empty,
        // meaning no pictures, whereas no list at all keeps the template's.
        if (!checked.carousel && carousel) {
            checked.carousel.emplace();
        }
        if (entry.value.empty()) {
            if (!carousel) {
                problem("needs a picture file");
            }
            continue;
        }
        if (auto what = pictureProblem(entry.value); !what.empty()) {
            problem(what);
        } else if (carousel) {
            checked.carousel->push_back(entry.value);
        } else {
            checked.pictures[entry.name + ".png"] = entry.value;
        }
    }
    return checked;
}

} // namespace InstallerPictures
