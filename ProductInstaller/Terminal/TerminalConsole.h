#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// The terminal front end's input and output. Output is written as it comes; input is read a
// line at a time from the GLib main loop, so that the loop (and the installation) goes on
// while a question waits for its answer.
class TerminalConsole {
public:
    // Standard input and output, as they are.
    TerminalConsole();
    // Another input descriptor and output file, each said to be a terminal or not (tests).
    TerminalConsole(int input, std::FILE* output, bool inputIsTerminal, bool outputIsTerminal);
    ~TerminalConsole();
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Whether questions can be asked (input is a terminal) and progress can be drawn in place
    // (output is one).
    bool canAsk() const { return inputIsTerminal_; }
    bool drawsInPlace() const { return outputIsTerminal_; }

    // Writes text as it stands.
    void write(const std::string& text);
    // Writes a whole line, first ending a progress line drawn in place.
    void writeLine(const std::string& line);
    // Draws the progress line in place (terminals only).
    void drawProgressLine(const std::string& line);
    // Ends a progress line drawn in place, if one is open.
    void endProgressLine();

    // Calls the handler once with the next line typed (without its line break), or with none
    // at the end of the input. A new call replaces a waiting handler.
    void readLine(std::function<void(std::optional<std::string>)> handler);
    // Stops waiting for a line; the handler is not called.
    void cancelReading();

private:
    void stopWatching();
    static int onInput(int fd, unsigned condition, void* self);
    void deliverLines(bool atEnd);

    int input_;
    std::FILE* output_;
    bool inputIsTerminal_;
    bool outputIsTerminal_;
    bool progressLineOpen_ = false;
    bool inputEnded_ = false;
    unsigned watch_ = 0;
    std::string buffered_;
    std::function<void(std::optional<std::string>)> handler_;
};
