#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What one run of the installer reported, channel by channel, as text that can be compared
// with a transcript kept in tests/Workflow/transcripts/: the analytics events with their
// properties, the Google Analytics events, the installer's own log lines (the download
// library's tagged lines are left out: they follow its retries and timing) and the fields of
// the install report that the run changed.
//
// What differs from run to run is written as a placeholder: the services' base address
// ({BASE}), the test's root folder ({ROOT}), the client identifier ({CLIENT}), times
// ({TIME}), durations ({SECONDS}), speeds ({SPEED}), the report's progress ({PROGRESS}) and
// the sizes of the packages, which are the build's ({SIZE}).
// Within a channel the order is the run's, but only where the run fixes it: the dialogs and
// the buttons clicked in them (shown and answered on the main thread, while the stages run
// on their own) are written apart from the stages' events and hits; the runtime service's
// lines, written on the network's thread, are sorted; the download mode's verdict
// ("Download_Mode"), which comes when the download library has decided, is kept apart, and
// the machine's hardware probe ("Task"), which comes once per process, is left out.
class Transcript {
public:
    struct Placeholders {
        std::string baseURL;
        std::filesystem::path root;
        std::string clientIdentifier;
    };

    // Recording; any thread.
    void event(const std::string& name, const nlohmann::json& properties);
    void hit(const std::map<std::string, std::string>& parameters);
    // The log lines of the run so far (they replace those given before).
    void log(const std::vector<std::string>& lines);
    // The report's fields before and after the run, in document order.
    void report(const std::vector<std::pair<std::string, std::string>>& before,
                const std::vector<std::pair<std::string, std::string>>& after);

    // The transcript, with the placeholders put in.
    std::string text(const Placeholders& placeholders) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> answerEvents_;
    std::vector<std::string> hits_;
    std::vector<std::string> answerHits_;
    std::vector<std::string> apartHits_;
    std::vector<std::string> lines_;
    std::vector<std::string> runtimeLines_;
    std::vector<std::string> report_;
};

// Compares the transcript with the kept one of that name (tests/Workflow/transcripts/NAME.txt);
// with PI_WRITE_TRANSCRIPTS=1 in the environment it writes the kept one instead.
void expectTranscript(const std::string& name, const std::string& text);
