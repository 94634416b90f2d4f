/*
 * Writes a resume token as a property list and reads it back, refusing input that lacks what a
 * continuation needs. Decoding checks only the form: whether the address matches and the partial
 * file may be opened is decided by the transfer that uses the token.
 */
#include "Fardel/Http/ResumeToken.h"

#include "Support/PropertyList.h"

namespace fardel::Http {
namespace {

constexpr char versionKey[] = "FardelResumeTokenVersion";
constexpr char urlKey[] = "FardelResumeURL";
constexpr char entityTagKey[] = "FardelResumeEntityTag";
constexpr char lastModifiedKey[] = "FardelResumeLastModified";
constexpr char bytesKey[] = "FardelResumeBytesReceived";
constexpr char partialFileKey[] = "FardelResumePartialFile";

// The result points into the dictionary, so it is valid only while the dictionary lives; null
// means there is no text to use.
const std::string* text(const PlistDictionary& dictionary, const char* key)
{
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.string();
}

} // namespace

// Both validators are written even when empty, and decode reads them back as empty.
std::string ResumeToken::encode() const
{
    PlistDictionary dictionary;
    dictionary[versionKey] = 1;
    dictionary[urlKey] = url;
    dictionary[entityTagKey] = entityTag;
    dictionary[lastModifiedKey] = lastModified;
    dictionary[bytesKey] = static_cast<long long>(bytesReceived);
    dictionary[partialFileKey] = partialFile.string();
    return xmlPropertyList(PlistValue(std::move(dictionary)));
}

std::optional<ResumeToken> ResumeToken::decode(std::string_view bytes)
{
    auto value = parsePropertyList(bytes);
    if (!value || value->dictionary() == nullptr) {
        return std::nullopt;
    }
    const PlistDictionary& dictionary = *value->dictionary();
    auto version = dictionary.find(versionKey);
    // A missing or non-integer version is refused like a different one, so changing the layout
    // calls for a new number here and in encode.
    if (version == dictionary.end() || version->second.integerValue() != 1) {
        return std::nullopt;
    }
    const std::string* address = text(dictionary, urlKey);
    const std::string* partial = text(dictionary, partialFileKey);
    auto received = dictionary.find(bytesKey);
    if (address == nullptr || partial == nullptr || partial->empty() || received == dictionary.end()) {
        return std::nullopt;
    }
    auto count = received->second.integerValue();
    // Zero passes here, but the transfer continues only when at least one byte is held.
    if (!count || *count < 0) {
        return std::nullopt;
    }
    ResumeToken token;
    token.url = *address;
    token.partialFile = *partial;
    token.bytesReceived = *count;
    if (const std::string* tag = text(dictionary, entityTagKey)) {
        token.entityTag = *tag;
    }
    if (const std::string* date = text(dictionary, lastModifiedKey)) {
        token.lastModified = *date;
    }
    return token;
}

} // namespace fardel::Http
