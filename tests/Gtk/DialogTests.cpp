/*
 * Checks the dialogs shown as sheets over the main window, from the first frame of the fade to the
 * callback of the chosen button. A test builds a dialog, hands it to presenter().beginSheet,
 * answers it by click or key, and compares the names its callbacks have recorded. The front of
 * presenter().dialogs() is the dialog on screen; others wait behind it. An answer ends the sheet
 * at once, but its overlay takes PISheetHost::fadeDuration more to go, so tests advance the clock
 * by that before they look for it to be gone.
 */
#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "tests/Gtk/WindowFixture.h"

#include <X11/keysym.h>

namespace {

// Each button appends its own title to `clicked`, so the list shows which callbacks ran, how often
// and in what order. The dialog keeps the bare pointer, so the list has to outlive it; null
// records nothing.
std::shared_ptr<PIDialogBox> makeDialog(const std::string& title, const std::vector<std::string>& buttons,
                                        std::vector<std::string>* clicked = nullptr)
{
    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setTitle(title);
    dialog->setMessage("Please make sure you have Internet connection and try again.");
    for (const std::string& button : buttons) {
        // The title is captured by value, as the callback runs long after the loop and the
        // caller's list may have gone.
        dialog->addAction(button, "", [clicked, button] {
            if (clicked)
                clicked->push_back(button);
        });
    }
    return dialog;
}

} // namespace

class DialogTest : public MainWindowTest {
protected:
    // Fetch the view anew after each answer: the front then is another dialog, or none.
    PIDialogBoxView& shownDialog()
    {
        auto dialogs = presenter().dialogs();
        EXPECT_FALSE(dialogs.empty());
        return *dialogs.front();
    }
    // The overlay's share of the dimming, as the pixel at the window's bottom left shows it
    // (white content under 0.25 black: 0xBFBFBF when fully dimmed).
    double dimming()
    {
        // One channel is enough, as black over white gives a grey. Fully dimmed it is 0xBF, 191:
        // (255 - 191) / 63.75 is about 1; half way it is about 223, which gives 0.5.
        std::uint32_t pixel = Rendering(content()).pixel(5, PIMainWindow::height - 5);
        return (255.0 - (pixel & 0xFF)) / (255.0 * 0.25);
    }
    // dimming() takes the content for white, so tests that use it put an empty box where the
    // promotional view would be.
    void showBlankProgressFace()
    {
        window().showProgressPanel();
        window().setPromotionalView(*Gtk::make_managed<Gtk::Box>(), nullptr); // white
        runFrames(window());
    }
};

TEST_F(DialogTest, ButtonsShowInOrderWithPaddedTitlesAndAFourthIsIgnored)
{
    struct Case {
        std::vector<std::string> actions;
        int shown;
    };
    // The last case has four actions but expects three buttons: "Extra" must not appear.
    const Case cases[] = {
        {{"OK"}, 1},
        {{"Continue", "Quit"}, 2},
        {{"Try Again", "Direct Download", "Close"}, 3},
        {{"Reinstall", "Launch", "Close", "Extra"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions.front());
        std::vector<std::string> clicked;
        presenter().beginSheet(makeDialog("An error occurred during installation.", c.actions, &clicked));
        runFrames(window());
        PIDialogBoxView& dialog = shownDialog();
        EXPECT_TRUE(hasAccessibleRole(dialog, GTK_ACCESSIBLE_ROLE_ALERT_DIALOG));
        EXPECT_TRUE(
            hasAccessibleProperty(dialog, GTK_ACCESSIBLE_PROPERTY_LABEL, "An error occurred during installation."));
        EXPECT_EQ(dialog.message(), "Please make sure you have Internet connection and try again.");
        for (int index = 0; index < 3; ++index) {
            // The view has its three buttons whatever the dialog asks for; those not needed exist
            // but are not drawn, hence the checks before the `continue`.
            PIButton& button = dialog.button(index);
            EXPECT_EQ(button.is_drawable(), index < c.shown) << index;
            EXPECT_EQ(button.cornerRadius(), 3);
            if (index >= c.shown)
                continue;
            // The padding is one space before the title and four after it: "OK" becomes " OK    ".
            EXPECT_EQ(button.title(), " " + c.actions[static_cast<std::size_t>(index)] + "    ");
            EXPECT_EQ(button.attributedTitle().attributes.fontSize, 14);
            const Gdk::RGBA normal = index == 0 ? colorWithRGB(0xFFFFFF) : colorWithRGB(0x4B4B4B);
            const Gdk::RGBA pressed = index == 0 ? Gdk::RGBA(0.667, 0.667, 0.667, 1) : Gdk::RGBA(0.5, 0.5, 0.5, 1);
            EXPECT_EQ(button.attributedTitle().attributes.color, normal) << index;
            EXPECT_EQ(button.attributedAlternateTitle().attributes.color, pressed) << index;
        }
        // The first button, the default, lies at the right.
        if (c.shown > 1) {
            // Sheets lay their buttons from right to left, so index 0 has the greater x.
            EXPECT_GT(boundsInWindow(dialog.button(0)).get_x(), boundsInWindow(dialog.button(1)).get_x());
        }
        // Clicks the last button shown. In the case of four actions that is index 2, "Close",
        // which also proves that dropping the fourth left the others matched to their callbacks.
        Input::click(dialog.button(c.shown - 1));
        EXPECT_EQ(clicked, std::vector<std::string>{c.actions[static_cast<std::size_t>(c.shown - 1)]});
        // Lets the overlay fade out, so that the next case starts from a clear window.
        advanceClock(PISheetHost::fadeDuration);
    }
}

// The installation-error dialog says why the installation failed on a line of its own under
// the message (and to a screen reader with the message); a dialog without one shows no line.
TEST_F(DialogTest, TheDetailLineShowsUnderTheMessageWhenThereIsOne)
{
    const std::string message = "Please make sure you have Internet connection and try again.";
    // The empty detail comes second, so the line must also be absent right after a dialog that had
    // one.
    for (const std::string detail : {"There is not enough space in /home/user.", ""}) {
        SCOPED_TRACE(detail);
        auto box = makeDialog("An error occurred during installation.", {"Close"});
        box->setDetail(detail);
        presenter().beginSheet(box);
        runFrames(window());
        PIDialogBoxView& dialog = shownDialog();
        EXPECT_EQ(dialog.detail(), detail);
        EXPECT_EQ(dialog.detailLabel().is_drawable(), !detail.empty());
        if (!detail.empty()) {
            // y grows downwards, so the greater one is the lower line.
            EXPECT_GT(boundsInWindow(dialog.detailLabel()).get_y(), boundsInWindow(dialog.messageLabel()).get_y());
        }
        // With a detail the description is the message, a line break and the detail; without one
        // it must be the bare message with no break at its end.
        EXPECT_TRUE(hasAccessibleProperty(dialog, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                          detail.empty() ? message : message + "\n" + detail));
        Input::click(dialog.button(0));
        advanceClock(PISheetHost::fadeDuration);
    }
}

TEST_F(DialogTest, TheOverlayFadesInAndIsGoneAFadeAfterTheClick)
{
    showBlankProgressFace();
    EXPECT_NEAR(dimming(), 0, 0.02);
    // Watches the dialog without keeping it alive, so the test can tell when the last owner has
    // let go.
    std::weak_ptr<PIDialogBox> alive;
    bool sheetEndedFirst = false;
    int quits = 0;
    {
        auto dialog = std::make_shared<PIDialogBox>();
        dialog->setTitle("Installation still in progress");
        dialog->setMessage("Are you sure you want to quit before the process is completed?");
        // Asks from inside the callback whether a sheet is still attached; asked after the click,
        // the answer would not show which came first.
        dialog->addAction("Continue", "", [&] { sheetEndedFirst = !window().sheets().hasAttachedSheets(); });
        dialog->addAction("Quit", "", [&] { ++quits; });
        alive = dialog;
        presenter().beginSheet(dialog); // the caller lets go of it at once
    }
    runFrames(window());
    EXPECT_EQ(window().sheets().overlayCount(), 1u);
    EXPECT_NEAR(dimming(), 0, 0.05) << "the overlay starts transparent";
    // Half of the 0.3 s fade, so half of the dimming is expected.
    advanceClock(0.15);
    EXPECT_NEAR(dimming(), 0.5, 0.1);
    advanceClock(0.15);
    EXPECT_NEAR(dimming(), 1, 0.02) << "black at 0.25 over the window";
    EXPECT_FALSE(alive.expired()) << "the dialog keeps itself while it is shown";
    EXPECT_TRUE(window().sheets().hasAttachedSheets());

    Input::click(shownDialog().button(0));
    EXPECT_TRUE(sheetEndedFirst) << "the sheet ends before the callback runs";
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(window().sheets().overlayCount(), 1u) << "fading out";
    advanceClock(0.15);
    EXPECT_NEAR(dimming(), 0.5, 0.1);
    // 0.29 s after the click the overlay must still be there; the next 0.01 s completes the fade.
    advanceClock(0.14);
    EXPECT_EQ(window().sheets().overlayCount(), 1u) << "not gone before the fade has run";
    advanceClock(0.01);
    // The main loop gets a moment to run before the overlay is expected to be gone.
    runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(window().sheets().overlayCount(), 0u) << "gone 0.3 s after the click";
    EXPECT_NEAR(dimming(), 0, 0.02);
    EXPECT_TRUE(alive.expired()) << "answered, the dialog lets itself go";
    EXPECT_TRUE(presenter().dialogs().empty());
}

TEST_F(DialogTest, ADialogShownFromAnotherDialogsCallbackGetsAnOverlayOfItsOwn)
{
    showBlankProgressFace();
    std::vector<std::string> clicked;
    // Built by hand and not with makeDialog, because its action has to begin another dialog while
    // the click on the first is still being handled.
    auto first = std::make_shared<PIDialogBox>();
    first->setTitle("You've installed Demo. Please reinstall or launch directly this software.");
    first->addAction("Reinstall", "", [&] {
        clicked.push_back("Reinstall");
        presenter().beginSheet(makeDialog("You've installed Demo. Please reinstall or launch directly this software.",
                                          {"Reinstall", "Launch", "Close"}, &clicked));
    });
    presenter().beginSheet(first);
    // With the test's own reference gone, the first dialog has to hold itself through its
    // callback.
    first.reset();
    advanceClock(PISheetHost::fadeDuration);

    Input::click(shownDialog().button(0));
    EXPECT_EQ(clicked, std::vector<std::string>{"Reinstall"});
    // An assertion that stops the test, as the steps below need a dialog to click.
    ASSERT_NE(window().sheets().shownSheet(), nullptr) << "the second dialog is up at once";
    EXPECT_EQ(window().sheets().overlayCount(), 2u) << "the first one's overlay fades while the second's comes";
    advanceClock(PISheetHost::fadeDuration);
    runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(window().sheets().overlayCount(), 1u) << "the first overlay removed itself";
    // Were both overlays still there at full strength, white would be left at 0.75 * 0.75, about
    // 143, and the result would be near 1.75.
    EXPECT_NEAR(dimming(), 1, 0.02) << "the second dialog dims the window on its own";

    Input::click(shownDialog().button(2));
    EXPECT_EQ(clicked, (std::vector<std::string>{"Reinstall", "Close"}));
    advanceClock(PISheetHost::fadeDuration);
    runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(window().sheets().overlayCount(), 0u) << "and its own overlay went with it";
    EXPECT_FALSE(window().sheets().hasAttachedSheets());
}

TEST_F(DialogTest, ADialogBegunWhileAnotherIsUpWaitsForItsTurn)
{
    std::vector<std::string> clicked;
    presenter().beginSheet(makeDialog("Your installer is running now. Please click to start it.", {"OK"}, &clicked));
    // Begun before the first has been answered, so it is listed but must not show yet.
    presenter().beginSheet(
        makeDialog("An error occurred during installation.", {"Try Again", "Direct Download", "Close"}, &clicked));
    runFrames(window());
    ASSERT_EQ(presenter().dialogs().size(), 2u);
    EXPECT_EQ(shownDialog().title(), "Your installer is running now. Please click to start it.");
    // Being in the list says nothing about being on screen; whether the widget is mapped does.
    EXPECT_FALSE(presenter().dialogs().back()->get_mapped());
    Input::click(shownDialog().button(0));
    // Frames are enough here: the second dialog comes up without waiting for the first one's
    // overlay to fade.
    runFrames(window());
    ASSERT_EQ(presenter().dialogs().size(), 1u);
    EXPECT_EQ(shownDialog().title(), "An error occurred during installation.");
    EXPECT_TRUE(shownDialog().get_mapped());
    EXPECT_EQ(clicked, std::vector<std::string>{"OK"});
}

TEST_F(DialogTest, EndingEverySheetRunsNoCallback)
{
    std::vector<std::string> clicked;
    presenter().beginSheet(makeDialog("Installation still in progress", {"Continue", "Quit"}, &clicked));
    // This one waits behind the first, so the test covers a sheet on screen and a queued one
    // together.
    presenter().beginSheet(makeDialog("An error occurred during installation.", {"Close"}, &clicked));
    EXPECT_TRUE(presenter().hasAttachedSheets());
    presenter().endAllSheets();
    // The sheets count as ended at once; what takes the length of a fade is the overlay, checked
    // below.
    EXPECT_FALSE(presenter().hasAttachedSheets());
    advanceClock(PISheetHost::fadeDuration);
    runFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(clicked.empty());
    EXPECT_TRUE(presenter().dialogs().empty());
    EXPECT_EQ(window().sheets().overlayCount(), 0u);
    // Guards against a window left blocked: ending sheets without an answer has to give input back
    // just as a click does.
    EXPECT_TRUE(window().installButton().get_can_target()) << "the window takes input again";
}

TEST_F(DialogTest, ButtonsAreFoundByTheirAccessibleNamesAndAnsweredFromTheKeyboard)
{
    std::vector<std::string> clicked;
    presenter().beginSheet(
        makeDialog("An error occurred during installation.", {"Try Again", "Direct Download", "Close"}, &clicked));
    runFrames(window());
    // The lookup uses the plain title, although the one drawn has padding around it.
    Gtk::Widget* tryAgain = findAccessible(content(), GTK_ACCESSIBLE_ROLE_BUTTON, "Try Again");
    ASSERT_NE(tryAgain, nullptr);
    EXPECT_NE(findAccessible(content(), GTK_ACCESSIBLE_ROLE_BUTTON, "Direct Download"), nullptr);
    EXPECT_NE(findAccessible(content(), GTK_ACCESSIBLE_ROLE_BUTTON, "Close"), nullptr);
    EXPECT_TRUE(tryAgain->has_focus()) << "the first button has the keyboard";
    EXPECT_FALSE(window().installButton().has_focus());
    // Return goes to the button that has the focus, so no pointer is involved.
    Input::key(XK_Return);
    EXPECT_EQ(clicked, std::vector<std::string>{"Try Again"});

    // Begun without advancing the clock, so the second dialog has to take the focus however far
    // the first one's fade has come.
    presenter().beginSheet(
        makeDialog("An error occurred during installation.", {"Try Again", "Direct Download", "Close"}, &clicked));
    runFrames(window());
    Input::key(XK_Tab, true); // back, to the left: Direct Download
    EXPECT_TRUE(findAccessible(content(), GTK_ACCESSIBLE_ROLE_BUTTON, "Direct Download")->has_focus());
    Input::key(XK_space);
    // The list is shared by both dialogs, so it holds the answer of each, in order.
    EXPECT_EQ(clicked, (std::vector<std::string>{"Try Again", "Direct Download"}));
}

TEST_F(DialogTest, EscapeAnswersWithTheLastButtonOnlyWhenThatOnlyCloses)
{
    struct Case {
        std::vector<std::string> actions;
        std::string escapeKeyOn; // the action given the Escape key equivalent, if any
        std::string answered;    // empty: Escape leaves the dialog up
    };
    // Without a key equivalent Escape stands for the last button if that does no more than close,
    // as "Close" and "OK" do. "Quit" does more, so there Escape leaves the dialog up, unless an
    // action has been given the key itself, as "Continue" has in the last case.
    const Case cases[] = {
        {{"Try Again", "Direct Download", "Close"}, "", "Close"},
        {{"Reinstall", "Launch", "Close"}, "", "Close"},
        {{"OK"}, "", "OK"},
        {{"Continue", "Quit"}, "", ""}, // quitting is not what Escape should do
        {{"Continue", "Quit"}, "Continue", "Continue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions.front() + " … " + c.actions.back());
        std::vector<std::string> clicked;
        auto dialog = std::make_shared<PIDialogBox>();
        dialog->setTitle("Question");
        // "\x1b" is the escape character, the key equivalent under test; the other actions get an
        // empty one.
        for (const std::string& action : c.actions)
            dialog->addAction(action, action == c.escapeKeyOn ? "\x1b" : "",
                              [&clicked, action] { clicked.push_back(action); });
        presenter().beginSheet(dialog);
        runFrames(window());
        Input::key(XK_Escape);
        if (c.answered.empty()) {
            EXPECT_TRUE(clicked.empty());
            EXPECT_TRUE(presenter().hasAttachedSheets());
            // Nothing has answered this dialog, so it is ended by hand; left up, it would make the
            // next case's dialog wait behind it.
            presenter().endAllSheets();
        } else {
            EXPECT_EQ(clicked, std::vector<std::string>{c.answered});
            EXPECT_FALSE(presenter().hasAttachedSheets());
        }
        advanceClock(PISheetHost::fadeDuration);
    }
}
