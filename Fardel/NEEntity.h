#pragma once

#include <cstdint>
#include <string>

namespace fardel {

// The file a sliced download fetches, as the server described it: its length and its validator
// (what If-Range sends: a strong ETag, else the Last-Modified date, else empty when the server
// gave neither). Bytes of one entity are never joined to bytes of another.
struct NEEntity {
    std::int64_t length = 0;
    std::string validator;

    bool operator==(const NEEntity&) const = default;
};

} // namespace fardel
