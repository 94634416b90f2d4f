// The bundle signing tool.
//
//   codesign --generate-key SECRETKEYFILE PUBLICKEYFILE
//   codesign --sign SECRETKEYFILE APP
//   codesign --trust PUBLICKEYFILE NAME yes|no TRUSTFILE
//   codesign --empty-trust TRUSTFILE
//
// Signing seals every file, symbolic link and folder of APP with its sealed mode bits into
// Contents/_CodeSignature (see BundleSeal.h); --trust adds a public key to the trust file
// that spctl reads; --empty-trust writes a trust file that trusts no key (the start of a
// trust list that holds exactly the keys added to it).

#include "tools/Common/BundleSeal.h"
#include "tools/Common/SigningKeys.h"
#include "tools/Common/ToolProcess.h"

#include "Support/AtomicFile.h"

#include <sodium.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* tool = "codesign";

int usage()
{
    return ToolProcess::fail(tool,
                             "usage: codesign --generate-key SECRETKEYFILE PUBLICKEYFILE | --sign SECRETKEYFILE APP"
                             " | --trust PUBLICKEYFILE NAME yes|no TRUSTFILE | --empty-trust TRUSTFILE");
}

int generateKey(const std::filesystem::path& secretFile, const std::filesystem::path& publicFile)
{
    auto pair = SigningKeys::generateKeyPair();
    if (auto failure = SigningKeys::writeKeyFile(secretFile, pair.secretKey, 0600); !failure.empty()) {
        return ToolProcess::fail(tool, failure);
    }
    if (auto failure = SigningKeys::writeKeyFile(publicFile, pair.publicKey, 0644); !failure.empty()) {
        return ToolProcess::fail(tool, failure);
    }
    sodium_memzero(pair.secretKey.data(), pair.secretKey.size());
    return 0;
}

// The signature folder must be a real folder of the bundle, never a link leading elsewhere.
std::string prepareSignatureFolder(const std::filesystem::path& bundle, std::filesystem::path& folder)
{
    std::error_code error;
    const auto contents = bundle / "Contents";
    if (std::filesystem::symlink_status(contents, error).type() != std::filesystem::file_type::directory) {
        return bundle.string() + ": not a bundle (no Contents folder)";
    }
    folder = bundle / std::string(BundleSeal::signatureFolder);
    const auto type = std::filesystem::symlink_status(folder, error).type();
    if (type == std::filesystem::file_type::not_found) {
        if (!std::filesystem::create_directory(folder, error)) {
            return folder.string() + ": " + error.message();
        }
    } else if (type != std::filesystem::file_type::directory) {
        return folder.string() + ": not a folder";
    }
    for (auto name : {BundleSeal::resourcesFile, BundleSeal::signatureFile}) {
        const auto file = folder / std::string(name);
        const auto fileType = std::filesystem::symlink_status(file, error).type();
        if (fileType != std::filesystem::file_type::not_found && fileType != std::filesystem::file_type::regular) {
            return file.string() + ": not a regular file";
        }
    }
    return {};
}

int sign(const std::filesystem::path& secretFile, const std::filesystem::path& bundle)
{
    auto pair = SigningKeys::readSecretKeyFile(secretFile);
    if (!pair) {
        return ToolProcess::fail(tool, secretFile.string() + ": no secret key");
    }
    std::error_code error;
    if (!std::filesystem::is_directory(bundle, error)) {
        return ToolProcess::fail(tool, bundle.string() + ": no such bundle");
    }
    std::filesystem::path folder;
    if (auto failure = prepareSignatureFolder(bundle, folder); !failure.empty()) {
        return ToolProcess::fail(tool, failure);
    }
    auto scan = BundleSeal::scanBundle(bundle);
    if (!scan.failure.empty()) {
        return ToolProcess::fail(tool, scan.failure);
    }
    const std::string resources = BundleSeal::manifestText(scan.manifest);
    BundleSeal::Signature signature;
    signature.publicKey = pair->publicKey;
    signature.signature.resize(crypto_sign_BYTES);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(resources.data()), resources.size(),
                         reinterpret_cast<const unsigned char*>(pair->secretKey.data()));
    sodium_memzero(pair->secretKey.data(), pair->secretKey.size());

    if (auto failure = writeFileAtomically(folder / std::string(BundleSeal::resourcesFile), resources);
        !failure.empty()) {
        return ToolProcess::fail(tool, failure);
    }
    if (auto failure =
            writeFileAtomically(folder / std::string(BundleSeal::signatureFile), BundleSeal::signatureText(signature));
        !failure.empty()) {
        return ToolProcess::fail(tool, failure);
    }
    return 0;
}

int trust(const std::filesystem::path& publicFile, const std::string& name, const std::string& notarized,
          const std::filesystem::path& trustFile)
{
    if (notarized != "yes" && notarized != "no") {
        return ToolProcess::fail(tool, "the notarized flag is yes or no, not " + notarized);
    }
    auto publicKey = SigningKeys::readPublicKeyFile(publicFile);
    if (!publicKey) {
        return ToolProcess::fail(tool, publicFile.string() + ": no public key");
    }
    if (auto failure = SigningKeys::addTrustedKey(trustFile, {name, *publicKey, notarized == "yes"});
        !failure.empty()) {
        return ToolProcess::fail(tool, failure);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "--generate-key" && argc == 4) {
        return generateKey(argv[2], argv[3]);
    }
    if (command == "--sign" && argc == 4) {
        return sign(argv[2], argv[3]);
    }
    if (command == "--trust" && argc == 6) {
        return trust(argv[2], argv[3], argv[4], argv[5]);
    }
    if (command == "--empty-trust" && argc == 3) {
        if (auto failure = SigningKeys::writeEmptyTrustFile(argv[2]); !failure.empty()) {
            return ToolProcess::fail(tool, failure);
        }
        return 0;
    }
    return usage();
}
