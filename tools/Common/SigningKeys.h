#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Ed25519 keys in files of base64 text, and the trust file that names the keys whose
// signatures are accepted, each with its notarized flag:
// { "Keys": [ { "Name": text, "PublicKey": base64, "Notarized": boolean }, ... ] }
namespace SigningKeys {

struct KeyPair {
    std::string secretKey; // 64 bytes (seed and public key)
    std::string publicKey; // 32 bytes
};

KeyPair generateKeyPair();

// Writes the base64 text and a line feed into a new file with the given mode, never in place of
// an existing one. Returns an empty text on success, else what failed.
std::string writeKeyFile(const std::filesystem::path& file, const std::string& key, unsigned mode);

// The key of a key file; none when the file is missing or does not hold a key of that kind
// (a secret key whose halves do not belong together included).
std::optional<KeyPair> readSecretKeyFile(const std::filesystem::path& file);
std::optional<std::string> readPublicKeyFile(const std::filesystem::path& file);

struct TrustedKey {
    std::string name;
    std::string publicKey; // 32 bytes
    bool notarized = false;
};

// The keys of a trust file. Entries that are not well formed are left out; a missing or
// damaged file gives no keys.
std::vector<TrustedKey> readTrustFile(const std::filesystem::path& file);

// Adds the key to the trust file (creating it), replacing an entry with the same public
// key. An existing file that is not a trust file is left alone and reported.
std::string addTrustedKey(const std::filesystem::path& file, const TrustedKey& key);

// Writes a trust file that trusts no key, in place of whatever the file held.
std::string writeEmptyTrustFile(const std::filesystem::path& file);

} // namespace SigningKeys
