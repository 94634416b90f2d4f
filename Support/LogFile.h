#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A log file that a user can send: the log's lines appended with their time, the file kept
// under a size limit. Several writers may share one file (the installer and the download
// library each carry a copy of the log, and two runs may overlap): every entry is appended
// whole under an exclusive lock of the file, and a writer that finds the file replaced while
// it waited for the lock writes into the new one.
namespace LogFile {

// The limit of a log file of the system.
constexpr std::uintmax_t sizeLimit = 1024 * 1024;

// Appends the line as one entry (making the file, readable by its owner only, and its
// folders when missing). When the entry would take the file to `limit` bytes or more, the
// oldest entries go first, so that the newest half of the limit and the entry remain. An
// entry longer than a quarter of the limit is cut to that length. Returns whether the entry
// was written.
bool append(const std::filesystem::path& file, std::string_view line, std::uintmax_t limit = sizeLimit);

// The text of an entry: "2025-01-31 12:34:56.789 +0100 [pid] line" and a line feed, in local
// time; the line breaks of a line of several become a line feed and a tab, so that every
// entry starts a line with its time.
std::string entryText(std::string_view line, std::chrono::system_clock::time_point time);

} // namespace LogFile
