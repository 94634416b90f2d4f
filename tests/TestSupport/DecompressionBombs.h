#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Archives that expand to far more than they hold, cheap to build.

// A zip of files of `fileSize` zero bytes, one for each name (all names of one length). With
// `oneSharedBody` every central-directory entry points at the same deflated body (a few KB
// announce names × fileSize bytes); else each file has its own copy of that body.
std::string zeroFilesZip(const std::vector<std::string>& names, std::size_t fileSize, bool oneSharedBody);

// A gzip stream of `head`, `size` zero bytes and `tail`, made of gzip members (the zeros one
// alike member per MiB), which gunzip and libarchive read as one stream.
std::string gzipOfZeros(const std::string& head, std::uint64_t size, const std::string& tail);

// The header of a cpio entry in the portable (odc) format, followed by its name.
std::string odcCpioHeader(const std::string& name, unsigned mode, std::uint64_t size);
