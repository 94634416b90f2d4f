#pragma once

#include <filesystem>
#include <string>

// What the signing tool and the maker's tool do with keys and bundles: make a key pair, and
// seal a bundle with it (the seal spctl assesses, see BundleSeal.h). Each returns an empty text
// on success, else one line saying what failed.
namespace BundleSigning {

// An Ed25519 key pair in two new files (see SigningKeys.h): the secret key readable by its
// owner alone (0600), the public key 0644. A key file is never overwritten: when either file
// exists, nothing is written.
std::string generateKeyFiles(const std::filesystem::path& secretFile, const std::filesystem::path& publicFile);

// Seals every file, link and folder of the bundle into its Contents/_CodeSignature with the
// key of the secret key file.
std::string signBundle(const std::filesystem::path& secretFile, const std::filesystem::path& bundle);

} // namespace BundleSigning
