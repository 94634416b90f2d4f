#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A small file system (a tmpfs of the given size) mounted over a folder for as long as it
// lives, to see what a full disk does; mounting needs root (and a system that lets it).
class SmallDisk {
public:
    SmallDisk(std::filesystem::path folder, std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Whether it is mounted; else why not.
    bool mounted() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    std::filesystem::path folder_;
    std::string failure_;
};

// Bytes that no compression makes smaller (a fixed pseudo-random sequence): archives of them
// need as much room unpacked as they take packed.
std::string incompressibleBytes(std::size_t size);
