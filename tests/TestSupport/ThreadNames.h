#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// How many threads of this process carry the name (as the system shows it, in
// /proc/self/task/*/comm); for the tests and probes that check a thread has ended.
inline int threadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    return count;
}
