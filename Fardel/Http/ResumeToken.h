#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fardel::Http {

// What continues an interrupted download: the address, the validators of the answer, how many
// bytes of the body were received and the partial file that holds them. Its bytes are an XML
// property list; the transfers keep them as opaque bytes.
struct ResumeToken {
    std::string url;
    std::string entityTag;    // a strong ETag, or empty
    std::string lastModified; // Last-Modified, or empty
    std::int64_t bytesReceived = 0;
    std::filesystem::path partialFile;

    std::string encode() const;
    static std::optional<ResumeToken> decode(std::string_view bytes);

    // The If-Range value: the entity tag, else the date, else empty (no validator).
    std::string validator() const { return entityTag.empty() ? lastModified : entityTag; }
};

} // namespace fardel::Http
