#pragma once

#include <filesystem>
#include <string>

// What a one-file installer (Shipping/make-run) holds, read without running it.

// A value of the file's header ("pi_run_payload_line" gives "12").
std::string runFileHeaderValue(const std::filesystem::path& file, const std::string& name);

// Unpacks the file's bundle into the folder the way the file itself does; fails the test when
// it cannot.
void unpackRunFile(const std::filesystem::path& file, const std::filesystem::path& folder);
