// spctl -a -v APP (also --assess --verbose)
//
// Assesses an application bundle: its seal (Contents/_CodeSignature) must list exactly the
// files, links and folders the bundle holds, with their sealed mode bits; the signature over
// the list must verify, and the key must be in the trust file. The trust file is the one of
// the installer bundle spctl travels in: ../Resources/spctl-trust.plist from the folder of
// this executable (Contents/Helpers); $PI_SPCTL_TRUST_FILE names another one for tests.
// Everything goes to standard error; exit 0 when accepted, 3 when rejected, 1 for a bad
// command line.

#include "tools/Common/BundleSeal.h"
#include "tools/Common/SigningKeys.h"
#include "tools/Common/ToolProcess.h"

#include "Support/AtomicFile.h"

#include <cstdlib>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

constexpr const char* tool = "spctl";
constexpr int rejectedStatus = 3;

std::filesystem::path trustFilePath()
{
    if (const char* file = std::getenv("PI_SPCTL_TRUST_FILE"); file != nullptr && file[0] != '\0') {
        return file;
    }
    // Without a known folder of its own, spctl trusts nothing rather than a file that happens
    // to lie in the working folder.
    const auto folder = ToolProcess::executableDirectory();
    return folder.empty() ? std::filesystem::path() : folder.parent_path() / "Resources" / "spctl-trust.plist";
}

struct Assessment {
    bool accepted = false;
    bool notarized = false;
    std::string reason;
};

Assessment rejected(std::string reason)
{
    return Assessment{false, false, std::move(reason)};
}

// The first difference between what was sealed and what the bundle holds now.
std::string sealDifference(const BundleSeal::Manifest& sealed, const BundleSeal::Manifest& found)
{
    for (const auto& [path, digest] : found.files) {
        auto entry = sealed.files.find(path);
        if (entry == sealed.files.end()) {
            return sealed.symlinks.contains(path) ? "symbolic link replaced by a file: " + path : "file added: " + path;
        }
        if (entry->second != digest) {
            return "file modified: " + path;
        }
    }
    for (const auto& [path, target] : found.symlinks) {
        auto entry = sealed.symlinks.find(path);
        if (entry == sealed.symlinks.end()) {
            return sealed.files.contains(path) ? "file replaced by a symbolic link: " + path
                                               : "symbolic link added: " + path;
        }
        if (entry->second != target) {
            return "symbolic link changed: " + path;
        }
    }
    for (const auto& [path, digest] : sealed.files) {
        if (!found.files.contains(path) && !found.symlinks.contains(path)) {
            return "file missing: " + path;
        }
    }
    for (const auto& [path, target] : sealed.symlinks) {
        if (!found.symlinks.contains(path) && !found.files.contains(path)) {
            return "symbolic link missing: " + path;
        }
    }
    // The contents match; now the modes of the files and the folders themselves.
    for (const auto& [path, mode] : found.modes) {
        auto entry = sealed.modes.find(path);
        if (entry == sealed.modes.end() || entry->second != mode) {
            return "file mode changed: " + path;
        }
    }
    for (const auto& [path, mode] : found.folders) {
        auto entry = sealed.folders.find(path);
        if (entry == sealed.folders.end()) {
            return "folder added: " + path;
        }
        if (entry->second != mode) {
            return "folder mode changed: " + path;
        }
    }
    for (const auto& [path, mode] : sealed.folders) {
        if (!found.folders.contains(path)) {
            return "folder missing: " + path;
        }
    }
    return {};
}

// Whether the seal file is a regular file in real folders of the bundle. Only then is it read:
// a link in its place (or in place of a folder on the way) could lead to a device or a pipe
// whose reading never ends.
bool isSealFileInPlace(const std::filesystem::path& bundle, std::string_view name)
{
    std::error_code error;
    const auto contents = bundle / "Contents";
    const auto folder = bundle / std::string(BundleSeal::signatureFolder);
    return std::filesystem::symlink_status(contents, error).type() == std::filesystem::file_type::directory &&
           std::filesystem::symlink_status(folder, error).type() == std::filesystem::file_type::directory &&
           std::filesystem::symlink_status(folder / std::string(name), error).type() ==
               std::filesystem::file_type::regular;
}

Assessment assess(const std::filesystem::path& bundle)
{
    std::error_code error;
    if (!std::filesystem::is_directory(bundle, error)) {
        return rejected("no such bundle");
    }
    const auto folder = bundle / std::string(BundleSeal::signatureFolder);
    for (auto name : {BundleSeal::resourcesFile, BundleSeal::signatureFile}) {
        const auto file = folder / std::string(name);
        if (std::filesystem::exists(std::filesystem::symlink_status(file, error)) && !isSealFileInPlace(bundle, name)) {
            return rejected("code signature damaged: " + std::string(BundleSeal::signatureFolder) + "/" +
                            std::string(name) + " is not a regular file");
        }
    }
    auto resources = readWholeFile(folder / std::string(BundleSeal::resourcesFile));
    auto signatureText = readWholeFile(folder / std::string(BundleSeal::signatureFile));
    if (!resources || !signatureText) {
        return rejected("code object is not signed at all");
    }
    auto signature = BundleSeal::parseSignature(*signatureText);
    if (!signature) {
        return rejected("code signature damaged");
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->signature.data()),
                                    reinterpret_cast<const unsigned char*>(resources->data()), resources->size(),
                                    reinterpret_cast<const unsigned char*>(signature->publicKey.data())) != 0) {
        return rejected("invalid signature (code or signature have been modified)");
    }
    const SigningKeys::TrustedKey* trusted = nullptr;
    const auto keys = SigningKeys::readTrustFile(trustFilePath());
    for (const auto& key : keys) {
        if (key.publicKey == signature->publicKey) {
            trusted = &key;
            break;
        }
    }
    if (trusted == nullptr) {
        return rejected("the signing key is not trusted");
    }
    auto sealed = BundleSeal::parseManifest(*resources);
    if (!sealed) {
        return rejected("code signature damaged");
    }
    auto scan = BundleSeal::scanBundle(bundle);
    if (!scan.failure.empty()) {
        return rejected(scan.failure);
    }
    if (!scan.extraSignatureItems.empty()) {
        return rejected("unsealed item in the signature folder: " + scan.extraSignatureItems.begin()->first);
    }
    if (auto difference = sealDifference(*sealed, scan.manifest); !difference.empty()) {
        return rejected("a sealed resource is missing or invalid: " + difference);
    }
    return Assessment{true, trusted->notarized, {}};
}

int usage()
{
    return ToolProcess::fail(tool, "usage: spctl -a [-v] APP");
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    bool assessMode = false;
    bool verbose = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!operands.empty() || argument.empty() || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "-a" || argument == "--assess") {
            assessMode = true;
        } else if (argument == "-v" || argument == "--verbose") {
            verbose = true;
        } else if (argument == "-av" || argument == "-va") {
            assessMode = verbose = true;
        } else if (argument == "--") {
            for (++i; i < argc; ++i) {
                operands.emplace_back(argv[i]);
            }
        } else {
            return ToolProcess::fail(tool, "unknown option " + argument);
        }
    }
    if (!assessMode || operands.size() != 1) {
        return usage();
    }
    const std::string& bundle = operands[0];
    auto assessment = assess(bundle);
    if (!assessment.accepted) {
        ToolProcess::printError(bundle + ": rejected");
        ToolProcess::printError(assessment.reason);
        return rejectedStatus;
    }
    if (verbose) {
        ToolProcess::printError(bundle + ": accepted");
        ToolProcess::printError(assessment.notarized ? "source=Notarized Developer ID" : "source=Developer ID");
    }
    return 0;
}
