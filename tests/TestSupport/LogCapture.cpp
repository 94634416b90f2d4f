/*
 * Swaps in a log sink that stores each line under a mutex, which the readers take too. Nested
 * captures must end in reverse order, as each puts back the sink it replaced.
 */
#include "tests/TestSupport/LogCapture.h"

#include <algorithm>

LogCapture::LogCapture()
{
    previous_ = SystemLog::setSink([lines = lines_](std::string_view line) {
        std::lock_guard lock(lines->mutex);
        lines->lines.emplace_back(line);
    });
}

LogCapture::~LogCapture()
{
    SystemLog::setSink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(lines_->mutex);
    return lines_->lines;
}

bool LogCapture::contains(const std::string& line) const
{
    std::lock_guard lock(lines_->mutex);
    return std::find(lines_->lines.begin(), lines_->lines.end(), line) != lines_->lines.end();
}
