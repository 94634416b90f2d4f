/*
 * Walks a bundle folder into a manifest of file digests, link targets and permission modes, and
 * converts manifests and signatures to and from XML property lists. A scan keeps the signature
 * folder out of the manifest and lists unexpected items there separately. The parsers accept a
 * text only when each expected key is present and well formed, and otherwise return nothing.
 * Signing, checking a signature and comparing two manifests are left to callers.
 */
#include "tools/Common/BundleSeal.h"

#include "Support/Base64.h"
#include "Support/PropertyList.h"
#include "Support/Utf8.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BundleSeal {

namespace {

std::string kindName(std::filesystem::file_type type)
{
    switch (type) {
    case std::filesystem::file_type::regular:
        return "file";
    case std::filesystem::file_type::directory:
        return "folder";
    case std::filesystem::file_type::symlink:
        return "symbolic link";
    default:
        return "special file";
    }
}

// Compares the whole relative path, so a file of the same name in a deeper folder is not a seal
// file.
bool isSealFile(const std::string& relative)
{
    const std::string folder(signatureFolder);
    return relative == folder + "/" + std::string(resourcesFile) ||
           relative == folder + "/" + std::string(signatureFile);
}

// One value that is not a string rejects the whole dictionary, as does a missing key. An empty
// dictionary is valid and gives an empty map.
std::optional<std::map<std::string, std::string>> textDictionary(const PlistDictionary& root, const char* key)
{
    auto found = root.find(key);
    if (found == root.end() || !found->second.dictionary()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : *found->second.dictionary()) {
        if (!value.string()) {
            return std::nullopt;
        }
        result.emplace(name, *value.string());
    }
    return result;
}

std::optional<std::map<std::string, unsigned>> modeDictionary(const PlistDictionary& root, const char* key)
{
    auto found = root.find(key);
    if (found == root.end() || !found->second.dictionary()) {
        return std::nullopt;
    }
    std::map<std::string, unsigned> result;
    for (const auto& [name, value] : *found->second.dictionary()) {
        const auto* mode = std::get_if<std::int64_t>(&value.storage());
        // The range is tested on the 64-bit value, before the cast: narrowing first would turn
        // 4294967296 into 0 and let it pass.
        if (!mode || *mode < 0 || (*mode & ~std::int64_t(sealedModeBits)) != 0) {
            return std::nullopt;
        }
        result.emplace(name, static_cast<unsigned>(*mode));
    }
    return result;
}

// Uses lstat, so a link is not followed. The mask keeps the result within what modeDictionary
// accepts when the manifest is read back.
unsigned sealedMode(const std::filesystem::path& item)
{
    struct stat status {};
    return ::lstat(item.c_str(), &status) == 0 ? status.st_mode & sealedModeBits : 0;
}

// The length is checked after decoding, so callers get exactly the key or signature size that
// libsodium's functions expect.
std::optional<std::string> decodedOfSize(const PlistDictionary& root, const char* key, size_t size)
{
    auto found = root.find(key);
    if (found == root.end() || !found->second.string()) {
        return std::nullopt;
    }
    auto bytes = base64Decode(*found->second.string());
    if (!bytes || bytes->size() != size) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<std::string> fileDigest(const std::filesystem::path& file)
{
    // O_NOFOLLOW makes the open fail if the file was replaced by a link after scanBundle looked at
    // its type.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[65536];
    bool failed = false;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A signal interrupted the read before any data arrived; the hash state is unchanged,
            // so the read can simply be repeated.
            if (errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(n));
    }
    ::close(fd);
    // The state covers only part of the file after a read error, so no digest is made from it.
    if (failed) {
        return std::nullopt;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Scan scanBundle(const std::filesystem::path& bundlePath)
{
    // "Demo.app/" and "Demo.app" are the same bundle, and names are relative to it.
    auto bundle = bundlePath.lexically_normal();
    // Normalizing "Demo.app/" keeps the final slash, which leaves the filename empty; the parent
    // path is then "Demo.app".
    if (bundle.filename().empty() && bundle.has_parent_path()) {
        bundle = bundle.parent_path();
    }
    Scan scan;
    const std::string folder(signatureFolder);
    std::error_code error;
    // With default options the walk does not enter folders reached through links, and a folder
    // that may not be read is an error rather than skipped.
    std::filesystem::recursive_directory_iterator walk(bundle, error);
    if (error) {
        scan.failure = bundle.string() + ": " + error.message();
        return scan;
    }
    for (; walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (error) {
            break;
        }
        const auto& item = walk->path();
        const std::string relative = item.lexically_relative(bundle).generic_string();
        // The name becomes a dictionary key in the XML that manifestText writes.
        if (!isValidUtf8(relative)) {
            scan.failure = item.string() + ": the name is not valid UTF-8";
            return scan;
        }
        // Asks about the item itself: following links would record a link to a file as a regular
        // file.
        const auto type = walk->symlink_status(error).type();
        if (error) {
            break;
        }
        // The folder gets no manifest entry, not even its mode. The walk still goes into it, and
        // the next branch handles its contents.
        if (relative == folder) {
            if (type != std::filesystem::file_type::directory) {
                scan.extraSignatureItems.emplace(relative, kindName(type));
            }
            continue;
        }
        // The added slash keeps a sibling whose name merely begins the same way among the sealed
        // items. A link or folder bearing a seal file's name counts as extra.
        if (relative.starts_with(folder + "/")) {
            if (!(isSealFile(relative) && type == std::filesystem::file_type::regular)) {
                scan.extraSignatureItems.emplace(relative, kindName(type));
            }
            continue;
        }
        switch (type) {
        case std::filesystem::file_type::directory:
            scan.manifest.folders.emplace(relative, sealedMode(item));
            break;
        case std::filesystem::file_type::regular: {
            auto digest = fileDigest(item);
            if (!digest) {
                scan.failure = item.string() + ": cannot be read";
                return scan;
            }
            scan.manifest.files.emplace(relative, std::move(*digest));
            scan.manifest.modes.emplace(relative, sealedMode(item));
            break;
        }
        // The target is stored as the link's text without being resolved, so a dangling link can
        // be recorded too.
        case std::filesystem::file_type::symlink: {
            auto target = std::filesystem::read_symlink(item, error);
            if (error) {
                scan.failure = item.string() + ": " + error.message();
                return scan;
            }
            scan.manifest.symlinks.emplace(relative, target.string());
            break;
        }
        default:
            scan.failure = relative + ": a bundle holds no special files";
            return scan;
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // walk were complete. Only this check tells the two apart.
    if (error) {
        scan.failure = bundle.string() + ": " + error.message();
    }
    return scan;
}

namespace {

template <typename Value> PlistDictionary plistDictionary(const std::map<std::string, Value>& entries)
{
    PlistDictionary dictionary;
    for (const auto& [path, value] : entries) {
        dictionary.emplace(path, value);
    }
    return dictionary;
}

} // namespace

// These four keys must match the ones parseManifest looks up.
std::string manifestText(const Manifest& manifest)
{
    return xmlPropertyList(PlistDictionary{{"files", plistDictionary(manifest.files)},
                                           {"symlinks", plistDictionary(manifest.symlinks)},
                                           {"modes", plistDictionary(manifest.modes)},
                                           {"folders", plistDictionary(manifest.folders)}});
}

std::optional<Manifest> parseManifest(std::string_view text)
{
    auto value = parsePropertyList(text);
    if (!value || !value->dictionary()) {
        return std::nullopt;
    }
    auto files = textDictionary(*value->dictionary(), "files");
    auto symlinks = textDictionary(*value->dictionary(), "symlinks");
    auto modes = modeDictionary(*value->dictionary(), "modes");
    auto folders = modeDictionary(*value->dictionary(), "folders");
    // All four sections are required, even when empty: a bundle without links still needs its
    // "symlinks" dictionary.
    if (!files || !symlinks || !modes || !folders) {
        return std::nullopt;
    }
    // The order must follow Manifest's members. Files and symlinks share a type, as do modes and
    // folders, so a swap would compile unnoticed.
    return Manifest{std::move(*files), std::move(*symlinks), std::move(*modes), std::move(*folders)};
}

std::string signatureText(const Signature& signature)
{
    return xmlPropertyList(PlistDictionary{{"PublicKey", base64Encode(signature.publicKey)},
                                           {"Signature", base64Encode(signature.signature)}});
}

// Checks only the form and the two lengths; a result does not mean that the signature matches
// anything.
std::optional<Signature> parseSignature(std::string_view text)
{
    auto value = parsePropertyList(text);
    if (!value || !value->dictionary()) {
        return std::nullopt;
    }
    auto publicKey = decodedOfSize(*value->dictionary(), "PublicKey", crypto_sign_PUBLICKEYBYTES);
    auto signature = decodedOfSize(*value->dictionary(), "Signature", crypto_sign_BYTES);
    if (!publicKey || !signature) {
        return std::nullopt;
    }
    return Signature{std::move(*publicKey), std::move(*signature)};
}

} // namespace BundleSeal
