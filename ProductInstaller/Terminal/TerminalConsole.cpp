/*
 * Reads lines through a GLib descriptor watch and writes text and progress to a stdio file.
 * readLine stores a handler and sets up the watch, onInput appends the raw bytes to buffered_, and
 * deliverLines cuts off one line and hands it over. Each handler is used once and the watch goes
 * with it, so input typed ahead waits in the buffer or the descriptor. The watch carries a plain
 * pointer to the console, which is why the destructor removes it.
 */
#include "ProductInstaller/Terminal/TerminalConsole.h"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

TerminalConsole::TerminalConsole()
    : TerminalConsole(STDIN_FILENO, stdout, ::isatty(STDIN_FILENO) != 0, ::isatty(STDOUT_FILENO) != 0)
{
}

TerminalConsole::TerminalConsole(int input, std::FILE* output, bool inputIsTerminal, bool outputIsTerminal)
    : input_(input), output_(output), inputIsTerminal_(inputIsTerminal), outputIsTerminal_(outputIsTerminal)
{
}

TerminalConsole::~TerminalConsole()
{
    stopWatching();
}

void TerminalConsole::write(const std::string& text)
{
    std::fputs(text.c_str(), output_);
    std::fflush(output_);
}

void TerminalConsole::writeLine(const std::string& line)
{
    endProgressLine();
    write(line + "\n");
}

void TerminalConsole::endProgressLine()
{
    if (progressLineOpen_) {
        progressLineOpen_ = false;
        write("\n");
    }
}

void TerminalConsole::drawProgressLine(const std::string& line)
{
    // The carriage return goes back to the first column and ESC[K erases to the end of the line,
    // so a shorter text leaves nothing of a longer one.
    write("\r\033[K" + line);
    progressLineOpen_ = true;
}

void TerminalConsole::readLine(std::function<void(std::optional<std::string>)> handler)
{
    handler_ = std::move(handler);
    if (inputEnded_) {
        deliverLines(true);
        return;
    }
    if (watch_ == 0) {
        watch_ = g_unix_fd_add(input_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               reinterpret_cast<GUnixFDSourceFunc>(&TerminalConsole::onInput), this);
    }
    // A line already buffered is delivered before readLine returns: after "1\n2\n" arrives in one
    // chunk, the second question gets "2" at once.
    deliverLines(false);
}

void TerminalConsole::cancelReading()
{
    handler_ = nullptr;
    stopWatching();
}

void TerminalConsole::stopWatching()
{
    if (watch_ != 0) {
        g_source_remove(watch_);
        watch_ = 0;
    }
}

int TerminalConsole::onInput(int fd, unsigned, void* data)
{
    auto* console = static_cast<TerminalConsole*>(data);
    char chunk[4096];
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count > 0) {
        console->buffered_.append(chunk, static_cast<size_t>(count));
        console->deliverLines(false);
        return G_SOURCE_CONTINUE;
    }
    // The end of the input (or an error reading it): no more answers will come.
    console->watch_ = 0;
    console->inputEnded_ = true;
    // watch_ is zero by now, so deliverLines does not remove a source that G_SOURCE_REMOVE ends
    // anyway.
    console->deliverLines(true);
    return G_SOURCE_REMOVE;
}

void TerminalConsole::deliverLines(bool atEnd)
{
    if (!handler_) {
        return;
    }
    const auto lineEnd = buffered_.find('\n');
    if (lineEnd == std::string::npos && !atEnd) {
        return;
    }
    std::optional<std::string> line;
    if (lineEnd != std::string::npos) {
        line = buffered_.substr(0, lineEnd);
        buffered_.erase(0, lineEnd + 1);
        if (!line->empty() && line->back() == '\r') {
            line->pop_back();
        }
    } else if (!buffered_.empty()) {
        // An unfinished last line still counts as an answer; only an empty buffer gives none.
        line = buffered_;
        buffered_.clear();
    }
    // The handler is moved out before it is called, because it may call readLine again and store
    // its successor.
    auto handler = std::move(handler_);
    handler_ = nullptr;
    // Nothing is read while no question waits; the next question watches again.
    stopWatching();
    // Output written by the user's typing ended the line already.
    progressLineOpen_ = false;
    handler(std::move(line));
}
