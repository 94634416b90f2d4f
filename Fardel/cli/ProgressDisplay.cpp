/*
 * Turns progress counts into text on standard error. Updates and the final call share one mutex,
 * which also covers the drawing, so lines from different threads do not mix. Each update stores
 * its counts before deciding whether to draw, which lets finish show the latest ones even if
 * throttling skipped them. After finish, updates are ignored.
 */
#include "ProgressDisplay.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Divides by 1024 until the value is below 1024 or TiB is reached: 1023 gives "1023 B", 1536 gives
// "1.5 KiB".
std::string bytesText(std::int64_t bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

void writeError(const std::string& text)
{
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

} // namespace

// Dating the last draw one second back lets the first terminal update draw at once; without a
// terminal or a known length, the first line comes about four seconds in.
ProgressDisplay::ProgressDisplay(bool terminal)
    : terminal_(terminal), start_(std::chrono::steady_clock::now()), lastDraw_(start_ - std::chrono::seconds(1))
{
}

void ProgressDisplay::update(std::int64_t done, std::int64_t total)
{
    std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    lastDone_ = done;
    lastTotal_ = total;
    auto now = std::chrono::steady_clock::now();
    if (terminal_) {
        if (now - lastDraw_ >= std::chrono::milliseconds(100)) {
            lastDraw_ = now;
            draw(done, total);
        }
        return;
    }
    // Not a terminal: a line at every tenth of a known length, else every five seconds.
    if (total > 0) {
        // 37 of 100 bytes gives 3. Since lastTenth_ starts at -1, the first update prints even at
        // zero bytes.
        int tenth = static_cast<int>(done * 10 / total);
        if (tenth != lastTenth_) {
            lastTenth_ = tenth;
            draw(done, total);
        }
    } else if (now - lastDraw_ >= std::chrono::seconds(5)) {
        lastDraw_ = now;
        draw(done, total);
    }
}

void ProgressDisplay::finish()
{
    std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    finished_ = true;
    // The bar is closed with a newline only if one was drawn.
    if (terminal_ && drawn_) {
        draw(lastDone_, lastTotal_);
        writeError("\n");
    }
}

// The caller must hold mutex_. The speed is the average since construction, not the current rate.
void ProgressDisplay::draw(std::int64_t done, std::int64_t total)
{
    drawn_ = true;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string speed =
        seconds > 0 ? bytesText(static_cast<std::int64_t>(static_cast<double>(done) / seconds)) + "/s" : "";
    std::string line;
    if (total > 0) {
        double fraction = static_cast<double>(done) / static_cast<double>(total);
        if (fraction > 1) {
            fraction = 1;
        }
        char percent[16];
        std::snprintf(percent, sizeof percent, "%5.1f%%", fraction * 100);
        if (terminal_) {
            const int width = 30;
            // Rounded down, so a fraction of 0.5 fills 15 of the 30 cells and the bar is full only
            // at 1.
            int filled = static_cast<int>(fraction * width);
            line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                   std::string(static_cast<size_t>(width - filled), ' ') + "] ";
        } else {
            line = "fardel-get: ";
        }
        line += std::string(percent) + "  " + bytesText(done) + " / " + bytesText(total) + "  " + speed;
    } else {
        line = (terminal_ ? "\r" : "fardel-get: ") + bytesText(done) + "  " + speed;
    }
    if (terminal_) {
        line += "\x1b[K"; // clear what a longer earlier line left
    } else {
        line += "\n";
    }
    writeError(line);
}
