/*
 * Appends each entry to a file and a list under one mutex, so both keep the same order.
 */
#include "demo/services/RequestLog.h"

RequestLog::RequestLog(std::filesystem::path file) : file_(std::move(file))
{
    stream_.open(file_, std::ios::app | std::ios::binary);
}

void RequestLog::append(const nlohmann::ordered_json& entry)
{
    // Invalid UTF-8 is replaced here; otherwise dump would throw.
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    entries_.push_back(nlohmann::json::parse(line));
    if (stream_.is_open()) {
        stream_ << line << '\n';
        stream_.flush();
    }
}

std::vector<nlohmann::json> RequestLog::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}
