/*
 * Turns the icon a bundle names into a picture ready to install and the theme folder it belongs
 * in. The lookup narrows step by step: the key's text, the file it leads to, where that file lies,
 * its type and length, then its contents. The first check that fails ends it with a sentence
 * naming the icon and the reason. A PNG's folder comes from the size in its header, without
 * decoding the picture.
 */
#include "ProductInstaller/Desktop/PIProductIcon.h"

#include "ProductInstaller/Installation/PIFileChecks.h"
#include "Support/AtomicFile.h"
#include "Support/EntryPath.h"
#include "Support/FileNames.h"
#include "Support/PathContainment.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The sizes of the hicolor theme's application icons.
constexpr std::array<int, 13> themeSizes = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// Icons are pictures of some kilobytes; a file this large is no icon.
constexpr std::size_t largestIcon = 8 << 20;

bool isThemeSize(int size)
{
    return std::find(themeSizes.begin(), themeSizes.end(), size) != themeSizes.end();
}

std::string sizesText()
{
    std::string text;
    for (int size : themeSizes) {
        text += (text.empty() ? "" : ", ") + std::to_string(size);
    }
    return text;
}

std::uint32_t bigEndian(std::string_view bytes)
{
    std::uint32_t value = 0;
    // Taking the bytes as unsigned keeps values from 0x80 up from being sign-extended over the
    // higher bits. The bytes 00 00 01 00 give 256.
    for (unsigned char byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size a PNG picture's header (its first chunk, IHDR) gives.
std::optional<PngSize> pngSize(std::string_view contents)
{
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    // The 24 bytes are the signature (8), the chunk's length (4) and type (4), the width (4) and
    // the height (4). The length is tested first, so that each substr below stays inside the
    // contents.
    if (contents.size() < 24 || !contents.starts_with(signature) || contents.substr(12, 4) != "IHDR" ||
        bigEndian(contents.substr(8, 4)) != 13) {
        return std::nullopt;
    }
    return PngSize{bigEndian(contents.substr(16, 4)), bigEndian(contents.substr(20, 4))};
}

// The theme folder for a PNG picture, or why it fits none.
std::string pngSizeFolder(const std::string& contents, std::string& problem)
{
    const auto size = pngSize(contents);
    if (!size) {
        problem = "is no PNG picture";
        return {};
    }
    const std::string pixels = std::to_string(size->width) + "×" + std::to_string(size->height);
    if (size->width != size->height) {
        problem = "is " + pixels + " pixels, not square";
        return {};
    }
    // A header can claim a side too large for an int. The cap of 1048576 keeps the conversion in
    // range, and neither it nor its half is a theme size, so such a picture is still turned down.
    const auto side = static_cast<int>(std::min<std::uint32_t>(size->width, 1 << 20));
    if (isThemeSize(side)) {
        return std::to_string(side) + "x" + std::to_string(side);
    }
    // Reached only when the side itself is no theme size: 1024 gives "512x512@2", while 512 has
    // already become "512x512" and not "256x256@2".
    if (side % 2 == 0 && isThemeSize(side / 2)) {
        return std::to_string(side / 2) + "x" + std::to_string(side / 2) + "@2";
    }
    problem = "is " + pixels + " pixels, a size the icon theme has no place for (" + sizesText() + ", or twice one)";
    return {};
}

bool looksLikeSvg(const std::string& contents)
{
    // Searched in the whole text, since an XML declaration or comments may stand before the root
    // element.
    return contents.find("<svg") != std::string::npos;
}

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The file the bundle's icon key names, tried as it stands when it ends in .png or .svg, else
// with those endings added.
std::optional<fs::path> iconFileOf(const Bundle& bundle, const std::string& name)
{
    const std::string extension = lowerCased(fileExtension(name));
    std::vector<std::string> candidates;
    // "Demo.PNG" is tried only as it stands; "Demo" is tried as "Demo.png", then "Demo.svg", so
    // the PNG wins when both exist.
    if (extension == "png" || extension == "svg") {
        candidates.push_back(name);
    } else {
        candidates = {name + ".png", name + ".svg"};
    }
    for (const auto& candidate : candidates) {
        const fs::path file = bundle.resourcesPath() / candidate;
        if (itemExists(file)) {
            return file;
        }
    }
    return std::nullopt;
}

} // namespace

PIProductIconLookup productIcon(const Bundle& bundle)
{
    const auto name = bundle.stringForInfoDictionaryKey("CFBundleIconFile");
    if (!name || name->empty()) {
        return {};
    }
    const std::string named = "the icon \"" + *name + "\" ";
    if (!isSingleFolderName(*name)) {
        return {std::nullopt, named + "is no file name of the bundle's Contents/Resources"};
    }
    const auto file = iconFileOf(bundle, *name);
    if (!file) {
        return {std::nullopt, named + "is no PNG or SVG file in the bundle's Contents/Resources"};
    }
    // The icon is copied where everyone may read it: a link that leads out of the bundle
    // would copy whatever it points to.
    if (!liesWithin(*file, bundle.bundlePath())) {
        return {std::nullopt, named + "leads out of the bundle"};
    }
    std::error_code error;
    // Checked before reading, so that an oversized file is not loaded into memory. When file_size
    // fails it returns the largest value of its type, which this comparison refuses as well.
    if (!fs::is_regular_file(*file, error) || fs::file_size(*file, error) > largestIcon) {
        return {std::nullopt, named + "is no regular file of at most 8 MiB"};
    }
    auto contents = readWholeFile(*file);
    if (!contents) {
        return {std::nullopt, named + "cannot be read"};
    }
    // The extension is taken from the file found, because the key may have none, and lower-cased,
    // so that "Demo.PNG" is installed with the ending ".png".
    PIProductIcon icon{*file, lowerCased(fileExtension(file->filename().string())), "", std::move(*contents)};
    std::string problem;
    if (icon.extension == "svg") {
        icon.sizeFolder = "scalable";
        if (!looksLikeSvg(icon.contents)) {
            problem = "is no SVG drawing";
        }
    } else {
        icon.sizeFolder = pngSizeFolder(icon.contents, problem);
    }
    if (!problem.empty()) {
        return {std::nullopt, named + "(" + file->filename().string() + ") " + problem};
    }
    return {std::move(icon), ""};
}
