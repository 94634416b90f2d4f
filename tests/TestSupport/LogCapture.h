#pragma once

#include "Support/Log.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Collects the system log lines written while it lives; the sink that was installed before
// is put back at the end.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;

private:
    // Shared with the sink, so that a line another thread is writing just as the capture ends
    // never reaches a capture that is gone.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    SystemLog::Sink previous_;
};
