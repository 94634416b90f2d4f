#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A folder for one fuzz target's extractions, made once per process under $TMPDIR (else /tmp):
//
//   <box>/input       the archive being read
//   <box>/dest/       where it is extracted, emptied before each input
//   <box>/outside/    a neighbour holding one sentinel file, and nothing else ever
//
// An extraction that climbs out of dest (a "../" name, a link leading up) lands in <box> or in
// outside/, which `escapes` reports. Seeds that use absolute targets point at outsideLink(), a
// fixed folder of the same kind.
class Sandbox {
public:
    static Sandbox& shared();

    const std::filesystem::path& destination() const { return destination_; }

    // Writes the bytes as <box>/input and empties dest; returns the input's path.
    std::filesystem::path prepare(std::string_view bytes);

    // What lies where nothing may be written: items in <box> other than input, dest and
    // outside, items in outside other than its sentinel (or a changed sentinel), and anything
    // in the fixed absolute folder.
    std::vector<std::string> escapes() const;

    // The fixed absolute folder that seeds' absolute link targets name.
    static std::filesystem::path outsideLink() { return "/tmp/pi-fuzz-outside"; }

private:
    Sandbox();

    std::filesystem::path box_;
    std::filesystem::path input_;
    std::filesystem::path destination_;
    std::filesystem::path outside_;
};

// Aborts the fuzz target (a finding) with the message on standard error.
[[noreturn]] void fuzzFinding(const std::string& message);

// Total bytes of the regular files below the folder (links not followed).
std::uintmax_t bytesBelow(const std::filesystem::path& folder);
