#pragma once

#include <filesystem>
#include <string>

// A flat package is a xar archive: a header, a zlib-compressed XML table of contents, then
// a heap with the checksum of that table and each entry's stored data. Reading it does not
// check those checksums, so damage inside an entry would go unnoticed; this does.
//
// Whether the file begins as a xar archive does ("xar!").
bool hasXarSignature(const std::filesystem::path& file);

// Returns an empty text when the table's checksum and every entry's archived checksum match
// (a checksum of a kind not known here is not checked), else what does not.
std::string verifyXarChecksums(const std::filesystem::path& archive);
