// The terminal front end on its own: the answers it gives without a person, the questions it
// asks on a terminal, and its progress output.

#include "ProductInstaller/Platform/Pause.h"
#include "ProductInstaller/Terminal/TerminalConsole.h"
#include "ProductInstaller/Terminal/TerminalFrontEnd.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The installer's questions, as the tests ask them.
enum class Question { InstalledCopy, InstalledCopyWithoutLaunch, InstallationFailed, Quit, RunningInstaller };
using Q = Question;

// A front end writing into memory, reading from a pipe the test writes into, and said to run
// on a terminal or not.
class TerminalFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes this thread the owner of GLib's default main context for the whole test; TearDown
        // releases it.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        ASSERT_EQ(::pipe(input_), 0);
        // The stream allocates buffer_ itself and brings buffer_ and size_ up to date only on a
        // flush or close, which is why output flushes first and TearDown frees the buffer.
        output_ = ::open_memstream(&buffer_, &size_);
        PauseTesting::setScale(0);
    }
    void TearDown() override
    {
        // The order matters: the front end uses the console, and the console writes to output_.
        // The buffer is freed only after fclose, which may still write to it.
        frontEnd_.reset();
        console_.reset();
        std::fclose(output_);
        std::free(buffer_);
        closeInput();
        ::close(input_[0]);
        // Puts back the normal scale, so that the 0 from SetUp does not carry over into later
        // tests.
        PauseTesting::setScale(1);
        g_main_context_release(nullptr);
    }

    // Replaces the front end and console, so a reference from an earlier call is dead afterwards.
    // The pipe and the output stream stay, and output therefore holds the text of every front end
    // the test has made.
    TerminalFrontEnd& make(TerminalFrontEnd::Answers answers, bool terminal)
    {
        frontEnd_.reset(); // before the console it writes to
        console_ = std::make_unique<TerminalConsole>(input_[0], output_, terminal, terminal);
        frontEnd_ = std::make_unique<TerminalFrontEnd>(std::move(answers), *console_, [this] { ++stops_; });
        return *frontEnd_;
    }
    std::string output()
    {
        std::fflush(output_);
        return std::string(buffer_, size_);
    }
    // The text waits in the pipe's buffer until the main loop reads it, so a test may type before
    // it runs the loop.
    void type(const std::string& text)
    {
        ASSERT_EQ(::write(input_[1], text.data(), text.size()), ssize_t(text.size()));
    }
    // Closing the write end is what the reader sees as the end of input. The -1 lets TearDown call
    // this again after a test has closed it.
    void closeInput()
    {
        if (input_[1] >= 0) {
            ::close(input_[1]);
            input_[1] = -1;
        }
    }

    // Each question as the installer asks it; its answers are recorded by their button's
    // title.
    void ask(TerminalFrontEnd& frontEnd, Question question)
    {
        switch (question) {
        case Question::InstalledCopy:
        case Question::InstalledCopyWithoutLaunch:
            // The second member is true only for InstalledCopy; the other enumerator asks the same
            // question with no launch button to offer.
            frontEnd.ask(InstalledCopyQuestion{"Demo", question == Question::InstalledCopy},
                         [this](InstalledCopyAnswer answer) { clicked.push_back(title(answer)); });
            break;
        case Question::InstallationFailed:
            frontEnd.ask(InstallationFailedQuestion{{PIFailureCause::Kind::NetworkLost}},
                         [this](FailureAnswer answer) { clicked.push_back(title(answer)); });
            break;
        case Question::Quit:
            frontEnd.ask(QuitQuestion{}, [this](QuitAnswer answer) { clicked.push_back(title(answer)); });
            break;
        case Question::RunningInstaller:
            frontEnd.ask(RunningInstallerQuestion{}, [this](RunningInstallerAnswer) { clicked.push_back("OK"); });
            break;
        }
    }
    static std::string title(InstalledCopyAnswer answer)
    {
        return answer == InstalledCopyAnswer::Reinstall ? "Reinstall"
               : answer == InstalledCopyAnswer::Launch  ? "Launch"
                                                        : "Close";
    }
    static std::string title(FailureAnswer answer)
    {
        return answer == FailureAnswer::TryAgain         ? "Try Again"
               : answer == FailureAnswer::DirectDownload ? "Direct Download"
                                                         : "Close";
    }
    static std::string title(QuitAnswer answer) { return answer == QuitAnswer::Continue ? "Continue" : "Quit"; }
    // Waits for the total in clicked, not for new clicks, so a test that reuses the fixture clears
    // the list or asks for one more than it holds. The main loop has to run because the answers
    // are delivered from it.
    bool runUntilClicked(size_t count)
    {
        return runMainLoopUntil([&] { return clicked.size() >= count; }, 10s);
    }

    std::vector<std::string> clicked;
    int stops_ = 0;

private:
    int input_[2] = {-1, -1};
    std::FILE* output_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
    // Declared before the front end, so that it would also be destroyed after it.
    std::unique_ptr<TerminalConsole> console_;
    std::unique_ptr<TerminalFrontEnd> frontEnd_;
};

TEST_F(TerminalFrontEndTest, WithoutATerminalTheAnswersComeFromTheOptionsOrAreCautious)
{
    struct Case {
        const char* name;
        TerminalFrontEnd::Answers answers;
        Question question;
        std::string expected;
    };
    // Answers is filled in the order installed copy, failure, install folder; an empty brace
    // leaves that option unset.
    const Case cases[] = {
        {"installed copy, no option", {}, Q::InstalledCopy, "Close"},
        {"installed copy, --reinstall", {InstalledCopyAnswer::Reinstall, {}, {}}, Q::InstalledCopy, "Reinstall"},
        {"installed copy, --launch", {InstalledCopyAnswer::Launch, {}, {}}, Q::InstalledCopy, "Launch"},
        {"--launch without a launch button",
         {InstalledCopyAnswer::Launch, {}, {}},
         Q::InstalledCopyWithoutLaunch,
         "Close"},
        {"error, no option", {}, Q::InstallationFailed, "Close"},
        {"error, --on-error=direct", {{}, FailureAnswer::DirectDownload, {}}, Q::InstallationFailed, "Direct Download"},
        {"error, --on-error=retry", {{}, FailureAnswer::TryAgain, {}}, Q::InstallationFailed, "Try Again"},
        {"quit prompt", {}, Q::Quit, "Quit"},
        {"installer running", {}, Q::RunningInstaller, "OK"},
    };
    for (const auto& c : cases) {
        clicked.clear();
        TerminalFrontEnd& frontEnd = make(c.answers, false);
        ask(frontEnd, c.question);
        // The main loop has not run since ask, so the answer must still be outstanding at this
        // point.
        EXPECT_TRUE(frontEnd.hasAttachedSheets()) << c.name << ": answered a turn later";
        ASSERT_TRUE(runUntilClicked(1)) << c.name;
        EXPECT_EQ(clicked, std::vector<std::string>{c.expected}) << c.name;
        EXPECT_FALSE(frontEnd.hasAttachedSheets()) << c.name;
    }
    // The question's texts, each on a line, the cause on the line under the message, where
    // there is one.
    EXPECT_NE(output().find("An error occurred during installation.\n"
                            "Please make sure you have Internet connection and try again.\n"
                            "The network was lost.\n-> Close\n"),
              std::string::npos)
        << output();
    EXPECT_NE(output().find("Installation still in progress\n"
                            "Are you sure you want to quit before the process is completed?\n-> Quit\n"),
              std::string::npos)
        << output();
}

TEST_F(TerminalFrontEndTest, AnswersThatComeBackAreGivenALimitedNumberOfTimes)
{
    TerminalFrontEnd& frontEnd = make({InstalledCopyAnswer::Reinstall, FailureAnswer::TryAgain, {}}, false);
    // One round more than the limit. The list expected below has three "Try Again" and then
    // "Close", so it has to change together with tryAgainLimit.
    for (int i = 0; i < TerminalFrontEnd::tryAgainLimit + 1; ++i) {
        ask(frontEnd, Q::InstallationFailed);
        // The argument is worked out before the loop runs, so this waits for exactly one more
        // answer than there is now.
        ASSERT_TRUE(runUntilClicked(clicked.size() + 1));
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"Try Again", "Try Again", "Try Again", "Close"}));

    clicked.clear();
    for (int i = 0; i < TerminalFrontEnd::reinstallLimit + 1; ++i) {
        ask(frontEnd, Q::InstalledCopy);
        ASSERT_TRUE(runUntilClicked(clicked.size() + 1));
    }
    EXPECT_EQ(clicked.back(), "Close") << "the product never quit";
    EXPECT_EQ(std::count(clicked.begin(), clicked.end(), "Reinstall"), TerminalFrontEnd::reinstallLimit);
    EXPECT_NE(output().find("It is still running; waiting for it to quit."), std::string::npos);
}

TEST_F(TerminalFrontEndTest, OnATerminalWithoutOptionsItAsksUntilItGetsAnAnswer)
{
    TerminalFrontEnd& frontEnd = make({}, true);
    ask(frontEnd, Q::InstalledCopy);
    runMainLoopUntil([&] { return output().find("Choose 1-3: ") != std::string::npos; }, 5s);
    EXPECT_NE(output().find("  1) Reinstall  2) Launch  3) Close\n"), std::string::npos) << output();
    // Two wrong lines in one write: a number outside 1-3 and a button's name instead of its
    // number.
    type("4\nlaunch\n");
    // The inner find gives the place of the first prompt; searching from one character further on
    // finds only a second prompt, which shows that a wrong line led to asking again.
    runMainLoopUntil(
        [&] { return output().find("Choose 1-3: ", output().find("Choose 1-3: ") + 1) != std::string::npos; }, 5s);
    EXPECT_TRUE(clicked.empty()) << "neither 4 nor a word is an answer";
    type("2\n");
    ASSERT_TRUE(runUntilClicked(1));
    EXPECT_EQ(clicked, std::vector<std::string>{"Launch"});
}

TEST_F(TerminalFrontEndTest, QuestionsUpAtTheSameTimeAreAskedOneAfterTheOther)
{
    TerminalFrontEnd& frontEnd = make({}, true);
    ask(frontEnd, Q::RunningInstaller); // answered without asking
    ask(frontEnd, Q::InstallationFailed);
    ask(frontEnd, Q::Quit);
    // Only the running-installer question can be answered before anything is typed, so one click
    // means that the failure question is now the one being asked.
    ASSERT_TRUE(runUntilClicked(1));
    EXPECT_EQ(output().find("Installation still in progress"), std::string::npos)
        << "the second question waits its turn";
    // The 3 goes to the failure question, whose third button is Close, and the 1 below to the quit
    // question, whose first is Continue.
    type("3\n");
    ASSERT_TRUE(runUntilClicked(2));
    type("1\n");
    ASSERT_TRUE(runUntilClicked(3));
    EXPECT_EQ(clicked, (std::vector<std::string>{"OK", "Close", "Continue"}));
    EXPECT_FALSE(frontEnd.hasAttachedSheets());
}

TEST_F(TerminalFrontEndTest, WhenTheInputEndsTheCautiousAnswerIsTaken)
{
    TerminalFrontEnd& frontEnd = make({}, true);
    ask(frontEnd, Q::InstallationFailed);
    closeInput();
    ASSERT_TRUE(runUntilClicked(1));
    EXPECT_EQ(clicked, std::vector<std::string>{"Close"});
    // Asked after the input has ended, so no line can ever arrive and the answer has to come
    // without one.
    ask(frontEnd, Q::Quit);
    ASSERT_TRUE(runUntilClicked(2));
    EXPECT_EQ(clicked.back(), "Quit") << "nobody is asked any more";
}

TEST_F(TerminalFrontEndTest, EndingTheSheetsDropsTheQuestion)
{
    TerminalFrontEnd& frontEnd = make({}, true);
    ask(frontEnd, Q::InstalledCopy);
    EXPECT_TRUE(frontEnd.hasAttachedSheets());
    frontEnd.endAllSheets();
    EXPECT_FALSE(frontEnd.hasAttachedSheets());
    type("1\n");
    // The condition never holds, so the loop runs for the full 200 ms and gives a stray answer
    // time to arrive.
    runMainLoopUntil([] { return false; }, 200ms);
    EXPECT_TRUE(clicked.empty());

    // From here on the reference frontEnd is dead, since make has replaced the object it named.
    TerminalFrontEnd& answering = make({}, false);
    ask(answering, Q::InstallationFailed);
    // Called before the main loop runs again, while the automatic answer is still queued.
    answering.endAllSheets();
    runMainLoopUntil([] { return false; }, 200ms);
    EXPECT_TRUE(clicked.empty()) << "an answer already queued is dropped too";
}

TEST_F(TerminalFrontEndTest, TheFolderChooserTakesTheGivenFolderOnceOrAsks)
{
    TemporaryDirectory folder;
    std::vector<std::optional<fs::path>> chosen;
    auto handler = [&](std::optional<fs::path> path) { chosen.push_back(path); };
    TerminalFrontEnd& given = make({{}, {}, folder / "Apps"}, false);
    given.chooseFolder("Pick one", handler);
    // The same request again, as when the first folder turned out not to be usable: the second
    // reply is empty, which means cancelled.
    given.chooseFolder("Pick one", handler);
    ASSERT_TRUE(runMainLoopUntil([&] { return chosen.size() == 2; }, 5s));
    EXPECT_EQ(chosen, (std::vector<std::optional<fs::path>>{folder / "Apps", std::nullopt}))
        << "a folder that did not serve is not given again";
    EXPECT_TRUE(fs::is_directory(folder / "Apps")) << "made, as the chooser lets the user do";

    chosen.clear();
    TerminalFrontEnd& asking = make({}, true);
    asking.chooseFolder("Pick one", handler);
    type((folder / "Typed").string() + "\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return chosen.size() == 1; }, 5s));
    EXPECT_EQ(chosen[0], folder / "Typed");
    asking.chooseFolder("Pick one", handler);
    type("\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return chosen.size() == 2; }, 5s));
    EXPECT_EQ(chosen[1], std::nullopt) << "an empty line cancels";
}

TEST_F(TerminalFrontEndTest, ProgressIsPlainLinesWithoutATerminal)
{
    TerminalFrontEnd& frontEnd = make({}, false);
    frontEnd.showProgressBox();
    frontEnd.setStageText("Downloading");
    // A line appears only when a new ten is reached: 0.5 gives 0%, 4 adds nothing, 12 gives 10%,
    // 19 adds nothing, 35 gives 30% with 20% skipped, and 90 gives 90%.
    for (double value : {0.5, 4.0, 12.0, 19.0, 35.0, 90.0}) {
        frontEnd.setProgressValue(value);
    }
    // A new stage starts the tens afresh, so 95 prints "Installing 90%" although 90% was already
    // printed for the download.
    frontEnd.setStageText("Installing");
    frontEnd.setProgressValue(95.0);
    frontEnd.setProgressValue(100.0);
    EXPECT_EQ(output(), "Downloading\nDownloading 0%\nDownloading 10%\nDownloading 30%\nDownloading 90%\n"
                        "Installing\nInstalling 90%\nInstalling 100%\n");
}

TEST_F(TerminalFrontEndTest, OnATerminalTheBarIsDrawnInPlaceWithSpeedAndTimeLeft)
{
    TerminalFrontEnd& frontEnd = make({}, true);
    frontEnd.showProgressBox();
    frontEnd.setStageText("Downloading");
    frontEnd.setTransferredBytes(0, 10'000'000);
    std::this_thread::sleep_for(200ms); // a measurable interval between two counts
    // Half of the bytes in about 0.2 s is roughly 25 MB/s, so the other half needs about as long
    // again; the check for "0:0" below accepts times under ten seconds.
    frontEnd.setTransferredBytes(5'000'000, 10'000'000);
    frontEnd.setProgressText("45.0%");
    frontEnd.setProgressValue(45.0);
    const std::string text = output();
    // Each drawing begins with a carriage return and the sequence that erases the line, four
    // characters together, so this takes the text of the latest drawing.
    const auto line = text.substr(text.rfind("\r\033[K") + 4);
    // The bar has 30 cells; 45% of them is 13.5, drawn as 13 filled and 17 empty.
    EXPECT_TRUE(line.starts_with("Downloading  [#############-----------------]  45.0%  ")) << line;
    EXPECT_NE(line.find(" MB/s  0:0"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" left")) << line;
    frontEnd.say("Done.");
    EXPECT_TRUE(output().ends_with(" left\nDone.\n")) << "a line ends the bar first";
}

} // namespace
