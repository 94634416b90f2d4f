/*
 * Records what a workflow run reports (analytics events, Google Analytics hits, log lines, install
 * report changes) and renders it as one text that can be compared with a kept transcript. The
 * recording methods sort each item into a list by where or when it arises, so that items from
 * different threads don't disturb each other's order. Values that vary between runs become
 * placeholders, partly while recording and partly in text(), which lays the lists out in a fixed
 * order of sections. The lists are shared under one mutex, and text() shows only what was recorded
 * before it is called. expectTranscript() then compares the result with the kept file, or writes
 * that file when asked to.
 */
#include "tests/Workflow/Transcript.h"

#include "Support/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

const fs::path transcriptsFolder = PI_SOURCE_DIR "/tests/Workflow/transcripts";

// The report's fields that hold a report time once written, and those that hold a duration.
const std::set<std::string> timeFields = {"waestart", "waeend",       "waeclose",   "downstart",
                                          "downend",  "installstart", "installend", "prodstarttime"};
// A duration is written with the time its stage ended; it can be "0.00" when the stage was
// quicker than a hundredth of a second, so whether it was written is read from that time.
const std::map<std::string, std::string> durationFields = {{"downtime", "downend"}, {"installtime", "installend"}};

// Replaces from left to right and resumes after the inserted text, so a replacement that itself
// contains the searched text is not replaced again.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty search string matches at every position, and with a non-empty replacement the text
    // would grow as fast as the search advances, so the loop would not end.
    if (from.empty()) {
        return;
    }
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Takes the text by value and returns the changed copy, so the recorded lines keep their raw
// values and text() can be called again with other placeholders.
std::string withPlaceholders(std::string text, const Transcript::Placeholders& placeholders)
{
    replaceAll(text, placeholders.baseURL, "{BASE}");
    replaceAll(text, placeholders.root.string(), "{ROOT}");
    replaceAll(text, placeholders.clientIdentifier, "{CLIENT}");
    // The moment of the post-install page's address, and the attributes of a file.
    text = std::regex_replace(text, std::regex("installtime=[0-9]+"), "installtime={TIME}");
    text = std::regex_replace(text,
                              std::regex("(NSFileModificationDate|NSFileSize|NSFileOwnerAccountID|"
                                         "NSFileGroupOwnerAccountID) = [0-9]+"),
                              "$1 = {N}");
    return text;
}

// A Google Analytics event as "category / action / label" ("-" for an absent part), with its
// other parameters after it.
std::string hitText(const std::map<std::string, std::string>& parameters)
{
    auto part = [&](const char* key) {
        auto found = parameters.find(key);
        return found == parameters.end() ? std::string("-") : found->second;
    };
    std::string action = part("ea");
    const std::string category = part("ec");
    // The action of such a category is replaced whatever it holds: ec "A_TimeInterval" with ea
    // "12" and no el gives "A_TimeInterval / {SECONDS} / -".
    if (category.ends_with("_TimeInterval")) {
        action = "{SECONDS}";
    }
    std::string text = category + " / " + action + " / " + part("el");
    // The map iterates in key order, so the extra parameters come out in the same order however
    // the caller added them.
    for (const auto& [key, value] : parameters) {
        if (key != "ec" && key != "ea" && key != "el") {
            text += " {" + key + "=" + value + "}";
        }
    }
    return text;
}

// Works on its own copy of the properties, since the values of duration and speed are overwritten
// before the JSON is dumped to one line.
std::string eventText(const std::string& name, nlohmann::json properties)
{
    if (properties.is_object()) {
        for (const char* key : {"duration", "speed"}) {
            if (properties.contains(key)) {
                properties[key] = key == std::string("duration") ? "{SECONDS}" : "{SPEED}";
            }
        }
    }
    // A package's size is the build's; whether it is known (not 0) and its type (text in the
    // begin event, a number at the finish) are what the reports fix.
    std::string text = properties.dump();
    // The leading [1-9] leaves a size of 0 visible: "pkg_size":"2048" becomes "pkg_size":"{SIZE}",
    // while "pkg_size":"0" stays. The quotes are kept here and absent in the next pattern, so text
    // and number remain distinguishable.
    text = std::regex_replace(text, std::regex("\"pkg_size\":\"[1-9][0-9]*\""), "\"pkg_size\":\"{SIZE}\"");
    text = std::regex_replace(text, std::regex("\"pkg_size\":[1-9][0-9]*"), "\"pkg_size\":{SIZE}");
    return name + " " + text;
}

} // namespace

void Transcript::event(const std::string& name, const nlohmann::json& properties)
{
    // A dialog shown, a button clicked: on the main thread, at the user's time.
    static const std::set<std::string> dialogs = {"error_installation", "downloader_cover", "stop_downloading",
                                                  "privacy_policy"};
    // A click always counts as an answer; a pop does only if it has a button or one of the listed
    // names. The is_object() test must come first, because value() throws on JSON that is not an
    // object.
    const bool answer =
        name == "downloader_click" ||
        (name == "downloader_pop" && properties.is_object() &&
         (properties.contains("button") || dialogs.contains(properties.value("pop_name", std::string()))));
    std::lock_guard lock(mutex_);
    (answer ? answerEvents_ : events_).push_back(eventText(name, properties));
}

void Transcript::hit(const std::map<std::string, std::string>& parameters)
{
    const std::string text = hitText(parameters);
    std::lock_guard lock(mutex_);
    static const std::set<std::string> answers = {"Error", "Relaunch", "Quit", "Direct Download_Menu"};
    const auto found = parameters.find("ec");
    const std::string category = found == parameters.end() ? std::string() : found->second;
    // These two categories are kept apart because their place among the other hits is not fixed;
    // text() sorts them instead of showing their order of arrival.
    if (category == "Download_Mode" || category == "Task") {
        apartHits_.push_back(text);
    } else {
        (answers.contains(category) ? answerHits_ : hits_).push_back(text);
    }
}

// Replaces the lines of an earlier call, unlike event() and hit(), which append. Pass the whole
// log each time.
void Transcript::log(const std::vector<std::string>& lines)
{
    std::lock_guard lock(mutex_);
    lines_.clear();
    runtimeLines_.clear();
    for (const auto& line : lines) {
        // The download library's own lines carry their tag.
        const bool tagged = line.find("【信息】") != std::string::npos || line.find("【警告】") != std::string::npos ||
                            line.find("【错误】") != std::string::npos;
        if (tagged) {
            continue;
        }
        // The runtime service's answers arrive on the network's thread.
        const bool runtimeClient = line.find("请求产品下载地址") != std::string::npos || line.starts_with("<");
        (runtimeClient ? runtimeLines_ : lines_).push_back(line);
    }
}

// Keeps only the fields that the run changed, in the order of the later report, and replaces the
// result of an earlier call.
void Transcript::report(const std::vector<std::pair<std::string, std::string>>& before,
                        const std::vector<std::pair<std::string, std::string>>& after)
{
    std::map<std::string, std::string> earlier(before.begin(), before.end());
    const std::map<std::string, std::string> later(after.begin(), after.end());
    auto written = [&](const std::string& field) {
        const auto found = later.find(field);
        // A field missing from the earlier report reads as empty here, so it counts as written
        // once it has a non-empty value.
        return found != later.end() && earlier[field] != found->second;
    };
    std::lock_guard lock(mutex_);
    report_.clear();
    for (const auto& [field, value] : after) {
        const auto duration = durationFields.find(field);
        // With downtime "0.00" in both reports and downend changed, downtime itself looks
        // unwritten, but timed is true and the line "downtime = {SECONDS}" appears.
        const bool timed = duration != durationFields.end() && written(duration->second);
        if (!written(field) && !timed) {
            continue;
        }
        std::string shown = value;
        // A time of "0" is shown as it is, so a time that was reset differs from one that was set.
        if (timeFields.contains(field) && value != "0") {
            shown = "{TIME}";
        } else if (duration != durationFields.end() && (timed || value != "0.00")) {
            shown = "{SECONDS}";
        } else if (field == "downprogress") {
            shown = "{PROGRESS}";
        } else if (field == "packagesize" && value != "0") {
            shown = "{SIZE}";
        }
        report_.push_back(field + " = " + shown);
    }
}

std::string Transcript::text(const Placeholders& placeholders) const
{
    std::lock_guard lock(mutex_);
    std::string text;
    auto section = [&](const char* title, const std::vector<std::string>& lines) {
        // The title is written even when the list is empty, so a kind of report that falls silent
        // shows up as an empty section.
        text += std::string("## ") + title + "\n";
        for (const auto& line : lines) {
            text += withPlaceholders(line, placeholders) + "\n";
        }
    };
    auto sorted = [](std::vector<std::string> lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // Sorted by the raw text, before the placeholders are put in.
    std::vector<std::string> apart = sorted(apartHits_);
    // The hardware probe's output is the machine's own.
    std::erase_if(apart, [](const std::string& hit) { return hit.starts_with("Task /"); });
    section("analytics events", events_);
    section("analytics events of dialogs and buttons", answerEvents_);
    section("Google Analytics events", hits_);
    section("Google Analytics events of dialogs and buttons", answerHits_);
    section("Google Analytics events at the library's time", apart);
    section("log", lines_);
    section("log of the runtime service client", sorted(runtimeLines_));
    section("install report", report_);
    return text;
}

void expectTranscript(const std::string& name, const std::string& text)
{
    const fs::path file = transcriptsFolder / (name + ".txt");
    const char* write = std::getenv("PI_WRITE_TRANSCRIPTS");
    // Only the exact value "1" turns writing on; the function then returns without comparing
    // anything.
    if (write != nullptr && std::string(write) == "1") {
        fs::create_directories(transcriptsFolder);
        // Binary mode keeps the line ends as they are in the text, so the file can match byte for
        // byte later.
        std::ofstream(file, std::ios::binary) << text;
        return;
    }
    const auto kept = readWholeFile(file);
    // A failed ASSERT returns from this function, so the missing file is not dereferenced below;
    // the calling test itself carries on.
    ASSERT_TRUE(kept) << "no transcript " << file << " (PI_WRITE_TRANSCRIPTS=1 writes it)";
    EXPECT_EQ(text, *kept) << "the run's transcript differs from " << file;
}
