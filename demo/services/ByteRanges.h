#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What a request's Range header asks of a file of a given size.
struct RangeRequest {
    enum class Kind {
        Whole,         // no usable range: the whole file, status 200
        Part,          // bytes first..last (both inclusive), status 206
        Unsatisfiable, // a range that lies outside the file, status 416
    };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// Reads "bytes=a-b", "bytes=a-" and "bytes=-n", the unit in any letter case ("Bytes=0-99"
// is what the download library sends). A header that is malformed or asks for several ranges
// is ignored, as HTTP allows a server to do.
RangeRequest parseRangeHeader(std::string_view header, std::uint64_t size);

// The validators of a file: a strong entity tag made of its size and modification time, and
// its modification time as an HTTP date.
struct FileValidators {
    std::uint64_t size = 0;
    std::string entityTag;
    std::string lastModified;
};

// None when no regular file is there.
std::optional<FileValidators> fileValidators(const std::filesystem::path& file);

// Whether an If-Range value lets the range stand: it is the current entity tag (compared
// strongly, so a weak tag never matches) or exactly the current Last-Modified date.
bool ifRangeMatches(std::string_view ifRange, const FileValidators& validators);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::time_t time);
