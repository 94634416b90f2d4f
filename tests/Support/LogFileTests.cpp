/*
 * Writes log entries into temporary folders and reads the files back to check their form,
 * permissions, size limit and order. Most tests call LogFile directly with a path and a limit; the
 * last goes through SystemLog, which chooses the file itself. The entries carry running numbers,
 * so a gap or a torn line shows when the file is read back through linesOf and message.
 */
#include "Support/Log.h"
#include "Support/LogFile.h"
#include "Support/StandardFolders.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives no lines, so callers check the count before they index.
std::vector<std::string> linesOf(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text after the time and the process of an entry's first line; empty when the line
// does not start like an entry.
std::string message(const std::string& line)
{
    // The dot matches no line break, so callers strip the final newline first. An entry with an
    // empty text also yields an empty string and looks like a malformed line.
    static const std::regex entry(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} \[\d+\] (.*)$)");
    std::smatch match;
    return std::regex_match(line, match, entry) ? match[1].str() : std::string();
}

std::uintmax_t sizeOf(const fs::path& file)
{
    // On an error this returns the largest uintmax_t, so a missing file fails the checks that the
    // size is below the limit.
    std::error_code error;
    return fs::file_size(file, error);
}

TEST(LogFile, AnEntryIsOneLineWithTheTimeAndTheProcess)
{
    const auto time = std::chrono::system_clock::from_time_t(1700000000) + std::chrono::milliseconds(42);
    const std::string text = LogFile::entryText("下载地址：http://127.0.0.1/", time);
    // The time of day and the offset depend on the machine's time zone, so only their form is
    // checked, and the milliseconds by value.
    EXPECT_EQ(message(text.substr(0, text.size() - 1)), "下载地址：http://127.0.0.1/") << text;
    EXPECT_NE(text.find(".042 "), std::string::npos) << text;
    EXPECT_NE(text.find("[" + std::to_string(::getpid()) + "] "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("/\n"));

    // A text of several lines stays one entry: its later lines are indented by a tab.
    const std::string several = LogFile::entryText("<response>\r\n<code>0</code>\n</response>\n", time);
    // The carriage return is dropped, and the line break that ends the text adds no further
    // indented line.
    EXPECT_TRUE(several.ends_with("<response>\n\t<code>0</code>\n\t</response>\n")) << several;
}

TEST(LogFile, AppendsEntriesToAFileOfItsOwnersAlone)
{
    TemporaryDirectory folder;
    const fs::path file = folder / "state/com.example.installer/installer.log";
    // Neither folder above the file exists yet; append has to create them, and the one holding the
    // log must be open to its owner alone.
    ASSERT_TRUE(LogFile::append(file, "first"));
    ASSERT_TRUE(LogFile::append(file, "second"));

    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(message(lines[0]), "first");
    EXPECT_EQ(message(lines[1]), "second");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(LogFile, StaysUnderItsLimitAndKeepsTheNewestEntries)
{
    TemporaryDirectory folder;
    const fs::path file = folder / "installer.log";
    constexpr std::uintmax_t limit = 8192;
    constexpr int count = 1000;
    for (int i = 0; i < count; ++i) {
        // Every seventh entry has two lines, so shortening the file also meets entries that span
        // lines. A thousand entries of over 40 bytes each pass the limit several times.
        ASSERT_TRUE(
            LogFile::append(file, "entry " + std::to_string(i) + (i % 7 == 0 ? "\nwith a second line" : ""), limit));
        ASSERT_LT(sizeOf(file), limit) << "after entry " << i;
    }
    // 8192 / 2 - 100 is 3996. The longest entry here is shorter than the slack of 100, so losing
    // one that straddles the halfway point still passes.
    EXPECT_GE(sizeOf(file), limit / 2 - 100) << "the newest half of the limit stays";

    // What is left starts with an entry and holds the newest entries, one after the other.
    const auto lines = linesOf(file);
    ASSERT_FALSE(lines.empty());
    // -1 means that no entry was seen yet: the first one left may have any number, and each later
    // one must follow its predecessor.
    int expected = -1;
    for (const auto& line : lines) {
        if (line == "\twith a second line") {
            continue;
        }
        const std::string text = message(line);
        ASSERT_TRUE(text.starts_with("entry ")) << line;
        const int number = std::stoi(text.substr(6));
        if (expected >= 0) {
            EXPECT_EQ(number, expected);
        }
        expected = number + 1;
    }
    // The last entry is number 999, which leaves 1000 here; a file without entries would leave -1.
    EXPECT_EQ(expected, count);
}

TEST(LogFile, AnEntryLongerThanAQuarterOfTheLimitIsCut)
{
    TemporaryDirectory folder;
    const fs::path file = folder / "installer.log";
    ASSERT_TRUE(LogFile::append(file, std::string(10000, 'x') + "日本", 4096));
    // A quarter of 4096 is 1024, and that bounds the whole entry, with its time, process and
    // newline.
    EXPECT_LE(sizeOf(file), 1024u);
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(message(lines[0]).starts_with("xxxx"));
}

TEST(LogFile, WritersSharingTheFileLoseNoEntryBetweenTheNewestOnes)
{
    // Each writer opens the file for every entry, as the installer's and the download
    // library's copies of the log do.
    TemporaryDirectory folder;
    const fs::path file = folder / "installer.log";
    constexpr std::uintmax_t limit = 16384;
    constexpr int writers = 4;
    constexpr int count = 600;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int i = 0; i < count; ++i) {
                LogFile::append(file, "writer " + std::to_string(writer) + " entry " + std::to_string(i), limit);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_LT(sizeOf(file), limit);
    // Every line is a whole entry; each writer's entries that remain follow one another.
    std::map<int, int> next;
    // A line torn or mixed by two writers does not match: message returns an empty string, or the
    // text has the wrong form.
    static const std::regex entry(R"(writer (\d) entry (\d+))");
    for (const auto& line : linesOf(file)) {
        std::smatch match;
        const std::string text = message(line);
        ASSERT_TRUE(std::regex_match(text, match, entry)) << line;
        const int writer = std::stoi(match[1]);
        const int number = std::stoi(match[2]);
        // A writer's first remaining entry may have any number, since older ones were dropped to
        // keep to the limit. A writer may also have no entry left, so the test does not ask for
        // all four.
        if (next.contains(writer)) {
            EXPECT_EQ(number, next[writer]) << "writer " << writer;
        }
        next[writer] = number + 1;
    }
    ASSERT_FALSE(next.empty());
    const auto last = linesOf(file).back();
    // Whichever writer appended last, that was its final entry, number 599.
    EXPECT_NE(last.find(" entry " + std::to_string(count - 1)), std::string::npos) << last;
    // Nothing is left of the files that replaced it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(LogFile, WhatCannotBeWrittenIsGivenUp)
{
    TemporaryDirectory folder;
    writeFile(folder / "a file", "");
    EXPECT_FALSE(LogFile::append(folder / "a file/installer.log", "line")) << "no folder can be made there";

    // A pipe in the file's place is not waited on.
    ASSERT_EQ(::mkfifo((folder / "pipe.log").c_str(), 0600), 0);
    // Opening a pipe for writing normally blocks until a reader comes, which would hang the
    // program that logs.
    EXPECT_FALSE(LogFile::append(folder / "pipe.log", "line"));
}

TEST(SystemLogFile, LinesGoToTheChosenFileAndOutsideABundleToNoneByDefault)
{
    TemporaryDirectory folder;
    // Points the default log location into the temporary folder, so a line that wrongly went there
    // would create the state folder checked at the end.
    const ScopedEnvironment state("XDG_STATE_HOME", (folder / "state").string());
    EXPECT_EQ(SystemLog::installerLogFile("com.example.installer"),
              folder / "state/com.example.installer/installer.log");

    SystemLog::setLogFile(folder / "chosen.log");
    SystemLog::write("开始请求产品下载地址");
    SystemLog::writef("%s: %d", "count", 3);
    // Clears the choice, which is process-wide, so the next line falls back to the default and
    // later tests do not inherit this file.
    SystemLog::setLogFile(std::nullopt);
    SystemLog::write("this process lies in no bundle: no file");

    const auto lines = linesOf(folder / "chosen.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(message(lines[0]), "开始请求产品下载地址");
    EXPECT_EQ(message(lines[1]), "count: 3");
    EXPECT_FALSE(fs::exists(folder / "state"));
}

} // namespace
