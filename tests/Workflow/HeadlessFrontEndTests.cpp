// The terminal front end on its own: the answers it gives without a person, the questions it
// asks on a terminal, and its progress output.

#include "ProductInstaller/Headless/HeadlessConsole.h"
#include "ProductInstaller/Headless/HeadlessFrontEnd.h"
#include "ProductInstaller/Platform/Pause.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A front end writing into memory, reading from a pipe the test writes into, and said to run
// on a terminal or not.
class HeadlessFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This thread holds the default main context until TearDown, so no other thread can
        // dispatch what is queued on it; callbacks run when the test runs the loop.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        ASSERT_EQ(::pipe(input_), 0);
        // The stream allocates buffer_ itself and brings buffer_ and size_ up to date only on
        // fflush or fclose. The memory is the fixture's to free, once the stream is closed.
        output_ = ::open_memstream(&buffer_, &size_);
        PauseTesting::setScale(0);
    }
    // The order matters: the front end goes before the console it refers to, the console before
    // the stream it writes to, and the buffer is freed after fclose, which may still write to it.
    void TearDown() override
    {
        frontEnd_.reset();
        console_.reset();
        std::fclose(output_);
        std::free(buffer_);
        closeInput();
        ::close(input_[0]);
        // The scale is a static setting that outlives the fixture, so it is put back for the tests
        // that follow.
        PauseTesting::setScale(1);
        g_main_context_release(nullptr);
    }

    // Builds a fresh front end and console over the same pipe and stream. A reference from an
    // earlier call dangles afterwards, while output already written stays in the buffer.
    HeadlessFrontEnd& make(HeadlessFrontEnd::Answers answers, bool terminal)
    {
        frontEnd_.reset(); // before the console it writes to
        console_ = std::make_unique<HeadlessConsole>(input_[0], output_, terminal, terminal);
        frontEnd_ = std::make_unique<HeadlessFrontEnd>(std::move(answers), *console_, [this] { ++stops_; });
        return *frontEnd_;
    }
    // Returns everything written since SetUp, by all front ends of the test. Without the flush,
    // buffer_ and size_ would lag behind the stream.
    std::string output()
    {
        std::fflush(output_);
        return std::string(buffer_, size_);
    }
    // The text goes into the pipe as it is, so a line needs its own "\n". The pipe holds it until
    // the console reads, so a test may type ahead.
    void type(const std::string& text) { ASSERT_EQ(::write(input_[1], text.data(), text.size()), ssize_t(text.size())); }
    // Closing the only write end makes the reader see the end of input once the bytes still in the
    // pipe are used up.
    void closeInput()
    {
        if (input_[1] >= 0) {
            ::close(input_[1]);
            // Marks the end as closed, so that TearDown after a test's own call does not close a
            // descriptor number that may belong to something else by then.
            input_[1] = -1;
        }
    }

    // A dialog whose buttons record their identifier when clicked.
    std::shared_ptr<PIDialogBox> dialog(const std::string& identifier, const std::vector<std::string>& buttons)
    {
        auto box = std::make_shared<PIDialogBox>();
        box->setIdentifier(identifier);
        box->setTitle("Title of " + identifier);
        box->setMessage("Message");
        // Just this dialog gets a detail, so the output can be checked both with and without that
        // line.
        if (identifier == "install_error") {
            box->setDetail("Why it failed.");
        }
        for (const auto& button : buttons) {
            // The button is captured by value because the click comes after the loop has ended.
            // The label differs from the identifier: output shows "Button close", while clicked
            // receives "close".
            box->addAction("Button " + button, "", [this, button] { clicked.push_back(button); }, button);
        }
        return box;
    }
    // The count is the total in clicked since it was last cleared, not the number of further
    // clicks. Gives false if it is not reached in ten seconds.
    bool runUntilClicked(size_t count) { return runMainLoopUntil([&] { return clicked.size() >= count; }, 10s); }

    std::vector<std::string> clicked;
    int stops_ = 0;

private:
    int input_[2] = {-1, -1};
    std::FILE* output_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<HeadlessConsole> console_;
    std::unique_ptr<HeadlessFrontEnd> frontEnd_;
};

// The order of both lists counts: on a terminal the buttons are numbered from 1, so here "2" is
// launch and below "3" is close.
const std::vector<std::string> optionsButtons{"reinstall", "launch", "close"};
const std::vector<std::string> errorButtons{"try_again", "direct_download", "close"};

TEST_F(HeadlessFrontEndTest, WithoutATerminalTheAnswersComeFromTheOptionsOrAreCautious)
{
    struct Case {
        const char* name;
        HeadlessFrontEnd::Answers answers;
        std::string dialog;
        std::vector<std::string> buttons;
        std::string expected;
    };
    // The answers are, in order, for an installed copy, for an error, and the folder. The fourth
    // row shows that a given answer is used only where the dialog has that button.
    const Case cases[] = {
        {"installed copy, no option", {}, "installed_copy", optionsButtons, "close"},
        {"installed copy, --reinstall", {"reinstall", {}, {}}, "installed_copy", optionsButtons, "reinstall"},
        {"installed copy, --launch", {"launch", {}, {}}, "installed_copy", optionsButtons, "launch"},
        {"--launch without a launch button", {"launch", {}, {}}, "installed_copy", {"reinstall", "close"}, "close"},
        {"error, no option", {}, "install_error", errorButtons, "close"},
        {"error, --on-error=direct", {{}, "direct_download", {}}, "install_error", errorButtons, "direct_download"},
        {"error, --on-error=retry", {{}, "try_again", {}}, "install_error", errorButtons, "try_again"},
        {"quit prompt", {}, "quit_prompt", {"continue", "quit"}, "quit"},
        {"installer running", {}, "installer_running", {"ok"}, "ok"},
    };
    for (const auto& c : cases) {
        clicked.clear();
        HeadlessFrontEnd& frontEnd = make(c.answers, false);
        frontEnd.beginSheet(dialog(c.dialog, c.buttons));
        EXPECT_TRUE(frontEnd.hasAttachedSheets()) << c.name << ": answered a turn later";
        ASSERT_TRUE(runUntilClicked(1)) << c.name;
        EXPECT_EQ(clicked, std::vector<std::string>{c.expected}) << c.name;
        EXPECT_FALSE(frontEnd.hasAttachedSheets()) << c.name;
    }
    // The detail line under the message, where there is one.
    EXPECT_NE(output().find("Title of install_error\nMessage\nWhy it failed.\n-> Button close\n"), std::string::npos)
        << output();
    EXPECT_NE(output().find("Title of quit_prompt\nMessage\n-> Button quit\n"), std::string::npos) << output();
}

TEST_F(HeadlessFrontEndTest, AnswersThatComeBackAreGivenALimitedNumberOfTimes)
{
    HeadlessFrontEnd& frontEnd = make({"reinstall", "try_again", {}}, false);
    // One round more than the limit, so that the last one shows what happens when the given answer
    // is used up.
    for (int i = 0; i < HeadlessFrontEnd::tryAgainLimit + 1; ++i) {
        frontEnd.beginSheet(dialog("install_error", errorButtons));
        ASSERT_TRUE(runUntilClicked(clicked.size() + 1));
    }
    // The list is written out and so holds only for a tryAgainLimit of 3; it has to change with
    // the constant.
    EXPECT_EQ(clicked, (std::vector<std::string>{"try_again", "try_again", "try_again", "close"}));

    clicked.clear();
    // The same front end has already used up its retries, yet still gives reinstall its full
    // number of times: the two answers are counted apart.
    for (int i = 0; i < HeadlessFrontEnd::reinstallLimit + 1; ++i) {
        frontEnd.beginSheet(dialog("installed_copy", optionsButtons));
        ASSERT_TRUE(runUntilClicked(clicked.size() + 1));
    }
    EXPECT_EQ(clicked.back(), "close") << "the product never quit";
    EXPECT_EQ(std::count(clicked.begin(), clicked.end(), "reinstall"), HeadlessFrontEnd::reinstallLimit);
    EXPECT_NE(output().find("It is still running; waiting for it to quit."), std::string::npos);
}

TEST_F(HeadlessFrontEndTest, OnATerminalWithoutOptionsItAsksUntilItGetsAnAnswer)
{
    HeadlessFrontEnd& frontEnd = make({}, true);
    frontEnd.beginSheet(dialog("installed_copy", optionsButtons));
    // The result is not checked here; if the prompt never comes, the next expectation fails and
    // prints the output.
    runMainLoopUntil([&] { return output().find("Choose 1-3: ") != std::string::npos; }, 5s);
    EXPECT_NE(output().find("  1) Button reinstall  2) Button launch  3) Button close\n"), std::string::npos) << output();
    type("4\nlaunch\n");
    // Looks for a second prompt by searching from one past the start of the first. A refused line
    // brings the prompt again.
    runMainLoopUntil([&] { return output().find("Choose 1-3: ", output().find("Choose 1-3: ") + 1) != std::string::npos; }, 5s);
    EXPECT_TRUE(clicked.empty()) << "neither 4 nor a word is an answer";
    type("2\n");
    ASSERT_TRUE(runUntilClicked(1));
    EXPECT_EQ(clicked, std::vector<std::string>{"launch"});
}

TEST_F(HeadlessFrontEndTest, QuestionsUpAtTheSameTimeAreAskedOneAfterTheOther)
{
    HeadlessFrontEnd& frontEnd = make({}, true);
    frontEnd.beginSheet(dialog("installer_running", {"ok"})); // answered without asking
    frontEnd.beginSheet(dialog("install_error", errorButtons));
    frontEnd.beginSheet(dialog("quit_prompt", {"continue", "quit"}));
    // Only the single-button dialog is done at this point; the error question is waiting for
    // input.
    ASSERT_TRUE(runUntilClicked(1));
    EXPECT_EQ(output().find("Title of quit_prompt"), std::string::npos) << "the second question waits its turn";
    // The third of errorButtons is close. Answering it lets the quit prompt come up, where 1 is
    // continue.
    type("3\n");
    ASSERT_TRUE(runUntilClicked(2));
    type("1\n");
    ASSERT_TRUE(runUntilClicked(3));
    EXPECT_EQ(clicked, (std::vector<std::string>{"ok", "close", "continue"}));
    EXPECT_FALSE(frontEnd.hasAttachedSheets());
}

TEST_F(HeadlessFrontEndTest, WhenTheInputEndsTheCautiousAnswerIsTaken)
{
    HeadlessFrontEnd& frontEnd = make({}, true);
    frontEnd.beginSheet(dialog("install_error", errorButtons));
    closeInput();
    ASSERT_TRUE(runUntilClicked(1));
    EXPECT_EQ(clicked, std::vector<std::string>{"close"});
    frontEnd.beginSheet(dialog("quit_prompt", {"continue", "quit"}));
    ASSERT_TRUE(runUntilClicked(2));
    EXPECT_EQ(clicked.back(), "quit") << "nobody is asked any more";
}

TEST_F(HeadlessFrontEndTest, EndingTheSheetsDropsTheQuestion)
{
    HeadlessFrontEnd& frontEnd = make({}, true);
    frontEnd.beginSheet(dialog("installed_copy", optionsButtons));
    EXPECT_TRUE(frontEnd.hasAttachedSheets());
    frontEnd.endAllSheets();
    EXPECT_FALSE(frontEnd.hasAttachedSheets());
    type("1\n");
    // The condition is never true, so the loop runs the full 200 ms and gives a wrongly surviving
    // click time to arrive.
    runMainLoopUntil([] { return false; }, 200ms);
    EXPECT_TRUE(clicked.empty());

    HeadlessFrontEnd& answering = make({}, false);
    answering.beginSheet(dialog("install_error", errorButtons));
    // The loop has not run since beginSheet, so the answer is still queued when the sheets are
    // ended.
    answering.endAllSheets();
    runMainLoopUntil([] { return false; }, 200ms);
    EXPECT_TRUE(clicked.empty()) << "an answer already queued is dropped too";
}

TEST_F(HeadlessFrontEndTest, TheFolderChooserTakesTheGivenFolderOnceOrAsks)
{
    TemporaryDirectory folder;
    // An empty optional stands for a chooser that ended without a folder.
    std::vector<std::optional<fs::path>> chosen;
    auto handler = [&](std::optional<fs::path> path) { chosen.push_back(path); };
    HeadlessFrontEnd& given = make({{}, {}, folder / "Apps"}, false);
    given.chooseFolder("Pick one", handler);
    given.chooseFolder("Pick one", handler);
    ASSERT_TRUE(runMainLoopUntil([&] { return chosen.size() == 2; }, 5s));
    EXPECT_EQ(chosen, (std::vector<std::optional<fs::path>>{folder / "Apps", std::nullopt}))
        << "a folder that did not serve is not given again";
    EXPECT_TRUE(fs::is_directory(folder / "Apps")) << "made, as the chooser lets the user do";

    chosen.clear();
    HeadlessFrontEnd& asking = make({}, true);
    asking.chooseFolder("Pick one", handler);
    type((folder / "Typed").string() + "\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return chosen.size() == 1; }, 5s));
    EXPECT_EQ(chosen[0], folder / "Typed");
    asking.chooseFolder("Pick one", handler);
    type("\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return chosen.size() == 2; }, 5s));
    EXPECT_EQ(chosen[1], std::nullopt) << "an empty line cancels";
}

TEST_F(HeadlessFrontEndTest, ProgressIsPlainLinesWithoutATerminal)
{
    HeadlessFrontEnd& frontEnd = make({}, false);
    frontEnd.showProgressBox();
    frontEnd.setStageText("Downloading");
    // A line appears only when the value enters a new step of ten, rounded down: 0.5 gives 0%, 4
    // nothing, 12 gives 10%, 19 nothing, 35 gives 30% with 20% skipped, and 90 gives 90%.
    for (double value : {0.5, 4.0, 12.0, 19.0, 35.0, 90.0}) {
        frontEnd.setProgressValue(value);
    }
    // A new stage starts the steps afresh, so 95 prints 90% again although the stage before had
    // reached it.
    frontEnd.setStageText("Installing");
    frontEnd.setProgressValue(95.0);
    frontEnd.setProgressValue(100.0);
    EXPECT_EQ(output(), "Downloading\nDownloading 0%\nDownloading 10%\nDownloading 30%\nDownloading 90%\n"
                        "Installing\nInstalling 90%\nInstalling 100%\n");
}

TEST_F(HeadlessFrontEndTest, OnATerminalTheBarIsDrawnInPlaceWithSpeedAndTimeLeft)
{
    HeadlessFrontEnd& frontEnd = make({}, true);
    frontEnd.showProgressBox();
    frontEnd.setStageText("Downloading");
    frontEnd.setTransferredBytes(0, 10'000'000);
    std::this_thread::sleep_for(200ms); // a measurable interval between two counts
    frontEnd.setTransferredBytes(5'000'000, 10'000'000);
    frontEnd.setProgressText("45.0%");
    frontEnd.setProgressValue(45.0);
    const std::string text = output();
    // Each redraw starts with a carriage return and the erase-to-end-of-line sequence, four
    // characters in all; what follows the last one is the bar as it stands.
    const auto line = text.substr(text.rfind("\r\033[K") + 4);
    // The bar has 30 cells: 45% of 30 is 13.5, drawn as 13 filled and 17 empty.
    EXPECT_TRUE(line.starts_with("Downloading  [#############-----------------]  45.0%  ")) << line;
    // About 5 MB in 0.2 s is some 25 MB/s, which leaves well under a second for the rest. The
    // exact speed depends on the machine, so only the unit and the start of the time are checked.
    EXPECT_NE(line.find(" MB/s  0:0"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" left")) << line;
    frontEnd.say("Done.");
    EXPECT_TRUE(output().ends_with(" left\nDone.\n")) << "a line ends the bar first";
}

} // namespace
