/*
 * Cuts an outside name down in steps: path, control bytes, outer spaces, then length. The order
 * matters, because removing control bytes can bare outer spaces or turn a name into "..", which
 * the later steps then catch.
 */
#include "Fardel/Extensions/SafeFileName.h"

#include "Support/FileNames.h"
#include "Support/Utf8.h"

namespace fardel {

namespace {

constexpr size_t maximumNameBytes = 255;
constexpr size_t longestKeptExtension = 32;

} // namespace

std::optional<std::string> safeFileNameComponent(std::string_view name)
{
    size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    std::string cleaned;
    cleaned.reserve(name.size());
    for (char c : name) {
        // Bytes of multi-byte UTF-8 characters are 0x80 and above; as a signed char they would be
        // negative and be dropped here.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            cleaned += c;
        }
    }
    size_t first = cleaned.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    cleaned = cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
    if (cleaned == "." || cleaned == "..") {
        return std::nullopt;
    }
    if (cleaned.size() > maximumNameBytes) {
        std::string extension = fileExtension(cleaned);
        if (!extension.empty() && extension.size() <= longestKeptExtension) {
            // The 1 is for the dot: the extension "pdf" leaves 255 - 3 - 1 = 251 bytes for the
            // stem.
            cleaned =
                std::string(utf8Prefix(fileNameWithoutExtension(cleaned), maximumNameBytes - extension.size() - 1)) +
                "." + extension;
        } else {
            cleaned = std::string(utf8Prefix(cleaned, maximumNameBytes));
        }
    }
    return cleaned;
}

} // namespace fardel
