/*
 * Makes Ed25519 key pairs and seals bundles, reporting each outcome as a text that is empty on
 * success. Signing loads the key pair, makes sure the signature folder is usable, scans the bundle
 * into a manifest, signs the manifest's text, then writes the list and after it the signature. The
 * loaded secret key is overwritten with zeros before signBundle returns, whichever of its steps
 * fails.
 */
#include "tools/Common/BundleSigning.h"

#include "tools/Common/BundleSeal.h"
#include "tools/Common/SigningKeys.h"

#include "Support/AtomicFile.h"

#include <sodium.h>

namespace BundleSigning {

namespace {

namespace fs = std::filesystem;

// Looks at a link itself, so a dangling link counts as something. A status that cannot be read, as
// behind a folder without search permission, differs from not_found and counts too, which makes
// generateKeyFiles refuse.
bool somethingAt(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The signature folder must be a real folder of the bundle, never a link leading elsewhere.
std::string prepareSignatureFolder(const fs::path& bundle, fs::path& folder)
{
    std::error_code error;
    const auto contents = bundle / "Contents";
    if (fs::symlink_status(contents, error).type() != fs::file_type::directory) {
        return bundle.string() + ": not a bundle (no Contents folder)";
    }
    folder = bundle / std::string(BundleSeal::signatureFolder);
    const auto type = fs::symlink_status(folder, error).type();
    if (type == fs::file_type::not_found) {
        if (!fs::create_directory(folder, error)) {
            return folder.string() + ": " + error.message();
        }
    } else if (type != fs::file_type::directory) {
        return folder.string() + ": not a folder";
    }
    // A missing seal file passes, since signBundle creates it, and a regular one is replaced
    // there; a link or a folder under either name ends the signing before the scan.
    for (auto name : {BundleSeal::resourcesFile, BundleSeal::signatureFile}) {
        const auto file = folder / std::string(name);
        const auto fileType = fs::symlink_status(file, error).type();
        if (fileType != fs::file_type::not_found && fileType != fs::file_type::regular) {
            return file.string() + ": not a regular file";
        }
    }
    return {};
}

} // namespace

std::string generateKeyFiles(const fs::path& secretFile, const fs::path& publicFile)
{
    // Both paths are checked before a key is made, so an existing public key file is reported
    // without a new secret key file having been written.
    for (const auto& file : {secretFile, publicFile}) {
        if (somethingAt(file)) {
            return file.string() + " exists; a key file is never overwritten";
        }
    }
    auto pair = SigningKeys::generateKeyPair();
    std::string failure = SigningKeys::writeKeyFile(secretFile, pair.secretKey, 0600);
    sodium_memzero(pair.secretKey.data(), pair.secretKey.size());
    if (!failure.empty()) {
        return failure;
    }
    failure = SigningKeys::writeKeyFile(publicFile, pair.publicKey, 0644);
    if (!failure.empty()) {
        // A secret key without its public key is of no use to anyone: the pair goes together.
        std::error_code error;
        fs::remove(secretFile, error);
    }
    return failure;
}

std::string signBundle(const fs::path& secretFile, const fs::path& bundle)
{
    auto pair = SigningKeys::readSecretKeyFile(secretFile);
    if (!pair) {
        return secretFile.string() + ": no secret key";
    }
    std::error_code error;
    if (!fs::is_directory(bundle, error)) {
        sodium_memzero(pair->secretKey.data(), pair->secretKey.size());
        return bundle.string() + ": no such bundle";
    }
    fs::path folder;
    std::string failure = prepareSignatureFolder(bundle, folder);
    // After a failed preparation an empty Scan stands in, so the first failure is the one
    // reported.
    auto scan = failure.empty() ? BundleSeal::scanBundle(bundle) : BundleSeal::Scan{};
    if (failure.empty()) {
        failure = scan.failure;
    }
    if (!failure.empty()) {
        sodium_memzero(pair->secretKey.data(), pair->secretKey.size());
        return failure;
    }
    const std::string resources = BundleSeal::manifestText(scan.manifest);
    BundleSeal::Signature signature;
    signature.publicKey = pair->publicKey;
    // The buffer needs its full 64 bytes beforehand, because libsodium writes through the bare
    // pointer.
    signature.signature.resize(crypto_sign_BYTES);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(resources.data()), resources.size(),
                         reinterpret_cast<const unsigned char*>(pair->secretKey.data()));
    sodium_memzero(pair->secretKey.data(), pair->secretKey.size());

    // The same string that was signed is written, as the signature covers its exact bytes.
    failure = writeFileAtomically(folder / std::string(BundleSeal::resourcesFile), resources);
    if (failure.empty()) {
        failure =
            writeFileAtomically(folder / std::string(BundleSeal::signatureFile), BundleSeal::signatureText(signature));
    }
    return failure;
}

} // namespace BundleSigning
