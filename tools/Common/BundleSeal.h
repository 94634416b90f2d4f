#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The seal of an application bundle: every regular file with the SHA-256 of its bytes, every
// symbolic link with its target, and the sealed mode bits of every file and every folder (empty
// ones too), listed in Contents/_CodeSignature/CodeResources, and an Ed25519 signature over
// the exact bytes of that list in Contents/_CodeSignature/CodeSignature.
namespace BundleSeal {

inline constexpr std::string_view signatureFolder = "Contents/_CodeSignature";
inline constexpr std::string_view resourcesFile = "CodeResources";
inline constexpr std::string_view signatureFile = "CodeSignature";

// The mode bits a seal covers: set-user-ID, set-group-ID, sticky and the owner's execute bit
// (what makes a file a program, and what no copy or unpacking of the bundle changes; the other
// bits follow the umask of whoever unpacks it).
inline constexpr unsigned sealedModeBits = 07100;

struct Manifest {
    std::map<std::string, std::string> files;    // relative path -> base64 SHA-256
    std::map<std::string, std::string> symlinks; // relative path -> link target
    std::map<std::string, unsigned> modes;       // file's relative path -> its sealed mode bits
    std::map<std::string, unsigned> folders;     // folder's relative path -> its sealed mode bits
    bool operator==(const Manifest&) const = default;
};

// Everything the bundle holds outside its signature folder. A signature folder's contents
// are reported through extraSignatureItems instead (anything beside the two seal files).
struct Scan {
    Manifest manifest;
    std::map<std::string, std::string> extraSignatureItems; // relative path -> kind
    std::string failure;                                    // empty when the walk succeeded
};
Scan scanBundle(const std::filesystem::path& bundle);

// Base64 of the SHA-256 of the file's bytes; none when it cannot be read.
std::optional<std::string> fileDigest(const std::filesystem::path& file);

std::string manifestText(const Manifest& manifest);
std::optional<Manifest> parseManifest(std::string_view text);

struct Signature {
    std::string publicKey; // 32 bytes
    std::string signature; // 64 bytes
};
std::string signatureText(const Signature& signature);
std::optional<Signature> parseSignature(std::string_view text);

} // namespace BundleSeal
