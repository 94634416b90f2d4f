/*
 * Reads and writes base64 key files and keeps the trust file, a property list with one entry for
 * each accepted public key. Key files are decoded by one shared helper, after which the secret and
 * public readers apply their own length checks. Reading the trust file skips what is malformed,
 * while adding to it rewrites the whole list and carries such entries over unchanged. An existing
 * trust file that cannot be parsed stops an addition before anything is written.
 */
#include "tools/Common/SigningKeys.h"

#include "Support/AtomicFile.h"
#include "Support/Base64.h"
#include "Support/PropertyList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SigningKeys {

namespace {

// Drops line feeds, carriage returns and spaces from the end only, so the line feed that
// writeKeyFile appends never reaches the decoder.
std::optional<std::string> readKeyBytes(const std::filesystem::path& file)
{
    auto text = readWholeFile(file);
    if (!text) {
        return std::nullopt;
    }
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) {
        text->pop_back();
    }
    return base64Decode(*text);
}

std::string bytesOf(const unsigned char* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The pointer holds only while the string lives and is not changed.
const unsigned char* dataOf(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The names and value types here must match what readTrustFile looks up, or a key just added would
// be skipped or lose its flag.
PlistDictionary entryOf(const TrustedKey& key)
{
    return PlistDictionary{{"Name", key.name},
                           {"PublicKey", base64Encode(key.publicKey)},
                           {"Notarized", key.notarized}};
}

} // namespace

KeyPair generateKeyPair()
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    KeyPair pair{bytesOf(secretKey, sizeof secretKey), bytesOf(publicKey, sizeof publicKey)};
    sodium_memzero(secretKey, sizeof secretKey);
    return pair;
}

std::string writeKeyFile(const std::filesystem::path& file, const std::string& key, unsigned mode)
{
    return writeNewFile(file, base64Encode(key) + "\n", mode);
}

std::optional<KeyPair> readSecretKeyFile(const std::filesystem::path& file)
{
    auto bytes = readKeyBytes(file);
    if (!bytes) {
        return std::nullopt;
    }
    // The length must be checked first: the derivation below reads a 32-byte seed and the
    // comparison reads all 64 bytes.
    if (bytes->size() != crypto_sign_SECRETKEYBYTES) {
        sodium_memzero(bytes->data(), bytes->size());
        return std::nullopt;
    }
    // The second half is the public key of the seed in the first half; anything else is not
    // a key this tool wrote.
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // Derives the pair afresh from the first 32 bytes. The seed is copied into the new secret key,
    // so a mismatch can only come from the second half, the stored public key.
    crypto_sign_seed_keypair(publicKey, secretKey, dataOf(*bytes));
    const bool consistent = sodium_memcmp(secretKey, bytes->data(), sizeof secretKey) == 0;
    sodium_memzero(bytes->data(), bytes->size());
    KeyPair pair{bytesOf(secretKey, sizeof secretKey), bytesOf(publicKey, sizeof publicKey)};
    sodium_memzero(secretKey, sizeof secretKey);
    // The pair was built before this check, so its copy of the secret has to be wiped as well.
    if (!consistent) {
        sodium_memzero(pair.secretKey.data(), pair.secretKey.size());
        return std::nullopt;
    }
    return pair;
}

std::optional<std::string> readPublicKeyFile(const std::filesystem::path& file)
{
    auto bytes = readKeyBytes(file);
    if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    return bytes;
}

std::vector<TrustedKey> readTrustFile(const std::filesystem::path& file)
{
    std::vector<TrustedKey> keys;
    auto root = readPropertyListDictionary(file);
    if (!root) {
        return keys;
    }
    auto list = root->find("Keys");
    if (list == root->end() || !list->second.array()) {
        return keys;
    }
    for (const auto& item : *list->second.array()) {
        const auto* entry = item.dictionary();
        if (!entry) {
            continue;
        }
        auto name = entry->find("Name");
        auto publicKey = entry->find("PublicKey");
        auto notarized = entry->find("Notarized");
        if (name == entry->end() || !name->second.string() || publicKey == entry->end() ||
            !publicKey->second.string()) {
            continue;
        }
        auto bytes = base64Decode(*publicKey->second.string());
        if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) {
            continue;
        }
        // The flag must be a real boolean: a missing entry, or the text "yes", gives a key that is
        // accepted but not notarized.
        const bool* flag = notarized == entry->end() ? nullptr : std::get_if<bool>(&notarized->second.storage());
        keys.push_back(TrustedKey{*name->second.string(), std::move(*bytes), flag != nullptr && *flag});
    }
    return keys;
}

std::string addTrustedKey(const std::filesystem::path& file, const TrustedKey& key)
{
    PlistDictionary root;
    std::error_code error;
    // A missing file leaves the root empty, and the write at the end then creates it.
    if (std::filesystem::exists(file, error)) {
        auto existing = readPropertyListDictionary(file);
        if (!existing) {
            return file.string() + ": not a trust file; left as it is";
        }
        root = std::move(*existing);
    }
    PlistArray keys;
    if (auto list = root.find("Keys"); list != root.end()) {
        if (!list->second.array()) {
            return file.string() + ": \"Keys\" is not a list; left as it is";
        }
        for (const auto& item : *list->second.array()) {
            const auto* entry = item.dictionary();
            const PlistValue* publicKey = nullptr;
            if (entry) {
                if (auto found = entry->find("PublicKey"); found != entry->end()) {
                    publicKey = &found->second;
                }
            }
            // Keys are compared as decoded bytes, not as text, and the name plays no part. Entries
            // without a decodable key never match and are kept. With the keys A, B, A in the file,
            // adding A gives B, A: both old entries go and the new one stands last.
            const bool sameKey = publicKey && publicKey->string() &&
                                 base64Decode(*publicKey->string()) == std::optional<std::string>(key.publicKey);
            if (!sameKey) {
                keys.push_back(item);
            }
        }
    }
    keys.emplace_back(entryOf(key));
    // Only "Keys" is replaced; other entries at the top level of an existing file are written
    // back.
    root["Keys"] = std::move(keys);
    return writePropertyListAtomically(file, root);
}

std::string writeEmptyTrustFile(const std::filesystem::path& file)
{
    return writePropertyListAtomically(file, PlistDictionary{{"Keys", PlistArray{}}});
}

} // namespace SigningKeys
