/*
 * Checks dialogs without showing them: buttons are added to a PIDialogBox and pressed through
 * click, which runs the callback stored with the button. questionDialog builds such a box for a
 * question and returns it with a list of answers, where the answer at an index belongs to the
 * button at that index. The tests turn an answer into a button with indexOf, click it and look at
 * what the callback recorded.
 */
#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/FrontEnd/PIQuestionDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DialogBox, ButtonsFillInOrderAndAFourthIsIgnored)
{
    std::vector<std::string> clicked;
    PIDialogBox dialog;
    // The title is captured by value because the loop variable changes with each round; clicked is
    // captured by reference and collects the clicks of all buttons.
    for (const char* title : {"Reinstall", "Launch", "Close", "Extra"})
        dialog.addAction(title, "", [&clicked, title] { clicked.push_back(title); });

    ASSERT_EQ(dialog.actionCount(), 3);
    EXPECT_EQ(dialog.action(0).title, "Reinstall");
    EXPECT_EQ(dialog.action(2).title, "Close");

    // The clicks run out of order to show that each index reaches its own callback. Index 3 is
    // past the last button and adds nothing, which leaves two entries.
    dialog.click(2);
    dialog.click(3); // no fourth button
    dialog.click(0);
    EXPECT_EQ(clicked, (std::vector<std::string>{"Close", "Reinstall"}));
}

TEST(DialogBox, AButtonWithoutCallbackOnlyCloses)
{
    PIDialogBox dialog;
    dialog.addAction("OK", "", nullptr);
    EXPECT_EQ(dialog.actionCount(), 1);
    dialog.click(0); // nothing to run, nothing breaks
}

TEST(DialogBox, PaddedTitles)
{
    // One space goes in front and four behind, whatever the length or script of the title, but an
    // empty title stays empty.
    EXPECT_EQ(PIDialogBox::paddedTitle("OK"), " OK    ");
    EXPECT_EQ(PIDialogBox::paddedTitle(""), "");
    EXPECT_EQ(PIDialogBox::paddedTitle("重新安装"), " 重新安装    ");
}

TEST(DialogBox, AButtonMayBeTheOneEscapeAnswers)
{
    PIDialogBox dialog;
    // The fourth argument marks the button as the cancelling one; left out, as for Quit, it is
    // false.
    dialog.addAction("Continue", "", nullptr, true);
    dialog.addAction("Quit", "", nullptr);
    EXPECT_TRUE(dialog.action(0).cancels);
    EXPECT_FALSE(dialog.action(1).cancels);
}

// Each question's dialog: its texts, its buttons in order with the answer each gives (whatever
// their titles), and a click that replies with that answer.
TEST(QuestionDialogs, EachButtonRepliesWithItsAnswer)
{
    std::vector<std::string> replies;
    // Builds a callback that ignores which answer it gets and records a fixed name. The inner auto
    // parameter lets the same helper serve every question's answer type.
    auto record = [&replies](const char* name) { return [&replies, name](auto) { replies.push_back(name); }; };

    auto installed = questionDialog(InstalledCopyQuestion{"Demo", true}, [&](InstalledCopyAnswer answer) {
        replies.push_back(answer == InstalledCopyAnswer::Reinstall ? "reinstall"
                          : answer == InstalledCopyAnswer::Launch  ? "launch"
                                                                   : "close");
    });
    EXPECT_EQ(installed.dialog->title(), "You've installed Demo. Please reinstall or launch directly this software.");
    EXPECT_EQ(
        installed.dialog->message(),
        "Please exit the Demo before reinstalling. If failed to launch, please go and find Demo in Applications.");
    EXPECT_EQ(installed.answers,
              (std::vector<InstalledCopyAnswer>{InstalledCopyAnswer::Reinstall, InstalledCopyAnswer::Launch,
                                                InstalledCopyAnswer::Close}));
    installed.dialog->click(installed.indexOf(InstalledCopyAnswer::Close));
    installed.dialog->click(installed.indexOf(InstalledCopyAnswer::Reinstall));
    EXPECT_EQ(replies, (std::vector<std::string>{"close", "reinstall"}));

    // With false as its second field the question offers no Launch: indexOf gives -1, and Close
    // moves up from index 2 to 1.
    auto unknownCopy = questionDialog(InstalledCopyQuestion{"Demo", false}, record("unused"));
    EXPECT_EQ(unknownCopy.indexOf(InstalledCopyAnswer::Launch), -1) << "no Launch without a known copy";
    EXPECT_EQ(unknownCopy.dialog->actionCount(), 2);
    EXPECT_EQ(unknownCopy.dialog->action(1).title, "Close");

    // The kind of failure supplies the detail text, apart from the general title and message.
    auto failed = questionDialog(InstallationFailedQuestion{{PIFailureCause::Kind::NetworkLost}}, record("failed"));
    EXPECT_EQ(failed.dialog->title(), "An error occurred during installation.");
    EXPECT_EQ(failed.dialog->message(), "Please make sure you have Internet connection and try again.");
    EXPECT_EQ(failed.dialog->detail(), "The network was lost.");
    EXPECT_EQ(failed.answers, (std::vector<FailureAnswer>{FailureAnswer::TryAgain, FailureAnswer::DirectDownload,
                                                          FailureAnswer::Close}));
    EXPECT_EQ(failed.dialog->action(1).title, "Direct Download");

    auto quit = questionDialog(QuitQuestion{}, record("quit"));
    EXPECT_EQ(quit.dialog->title(), "Installation still in progress");
    EXPECT_EQ(quit.answers, (std::vector<QuitAnswer>{QuitAnswer::Continue, QuitAnswer::Quit}));
    EXPECT_TRUE(quit.dialog->action(0).cancels) << "Escape continues";
    EXPECT_FALSE(quit.dialog->action(1).cancels);

    auto running = questionDialog(RunningInstallerQuestion{}, record("running"));
    EXPECT_EQ(running.dialog->title(), "Your installer is running now. Please click to start it.");
    // The message is a single space, not an empty string.
    EXPECT_EQ(running.dialog->message(), " ");
    // This has to stop the test when it fails, since the lines below use button 0.
    ASSERT_EQ(running.dialog->actionCount(), 1);
    EXPECT_EQ(running.dialog->action(0).title, "OK");
    running.dialog->click(0);
    // The list still holds the two replies of the first dialog, so only its last entry belongs to
    // this click.
    EXPECT_EQ(replies.back(), "running");
    // The quit dialog is left out because its Continue button is marked as cancelling. The
    // pointers are only borrowed; the question dialogs above keep ownership and outlive the loop.
    for (const auto* dialog : {installed.dialog.get(), failed.dialog.get(), running.dialog.get()}) {
        for (int index = 0; index < dialog->actionCount(); ++index) {
            EXPECT_FALSE(dialog->action(index).cancels) << dialog->title() << ": the panel finds their cancel itself";
            EXPECT_EQ(dialog->action(index).keyEquivalent, "");
        }
    }
}
