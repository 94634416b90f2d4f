// The window from the keyboard alone: where the focus ring shows, how Tab and Escape behave
// while a sheet is up, and where the focus goes when the sheet ends.

#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PITextLink.h"
#include "tests/Gtk/WindowFixture.h"

#include <X11/keysym.h>
#include <gtkmm/popover.h>

#include <set>

namespace {

// The quit prompt's answer, recorded as its button's title.
PIReply<QuitAnswer> recordQuitAnswer(std::vector<std::string>& clicked)
{
    // The list is held by reference, so it must outlive the prompt.
    return [&clicked](QuitAnswer answer) { clicked.push_back(answer == QuitAnswer::Continue ? "Continue" : "Quit"); };
}

} // namespace

// Checks the focus ring in the pixels of the X screen instead of in a rendering of one widget, so
// it also notices a ring that something else covers or clips. Points are given in the coordinates
// of the window's content.
class KeyboardTest : public MainWindowTest {
protected:
    // The colour the screen shows at a point of the window's content.
    std::uint32_t onScreen(int x, int y)
    {
        // Looks the window up anew on each call, so its place on the screen need not be
        // remembered. Magenta stands for a window not found, as it does for a failed read in
        // OnScreen::pixel.
        auto shown = OnScreen::findWindow("Demo Installer", PIMainWindow::width, PIMainWindow::height);
        return shown ? OnScreen::pixel(shown->x + x, shown->y + y) : 0xFF00FF;
    }
    // Waits until the screen shows the condition at the point (the window draws meanwhile).
    bool screenShows(int x, int y, const std::function<bool(std::uint32_t)>& condition)
    {
        return runUntil([&] { return condition(onScreen(x, y)); }, std::chrono::seconds(10));
    }
    // Allows each channel to differ by 8, while hasNoRing wants at least one channel more than 60
    // away. A pixel 30 off satisfies neither, so a half-drawn ring keeps both waiting until the
    // drawing settles.
    bool hasRing(int x, int y)
    {
        return screenShows(x, y, [](std::uint32_t pixel) { return nearColor(pixel, primaryBlue, 8); });
    }
    bool hasNoRing(int x, int y)
    {
        return screenShows(x, y, [](std::uint32_t pixel) { return !nearColor(pixel, primaryBlue, 60); });
    }
    // True for the widget itself and for whatever lies inside it; no focus at all counts as
    // outside.
    bool focusIsIn(Gtk::Widget& widget)
    {
        Gtk::Widget* focus = window().get_focus();
        return focus != nullptr && (focus == &widget || focus->is_ancestor(widget));
    }
};

TEST_F(KeyboardTest, TheFocusRingShowsOnScreenWhereTabTakesTheKeyboard)
{
    Input::moveAway(); // the pointer never crosses a control
    Gdk::Rectangle install = boundsInWindow(window().installButton());
    const int installX = install.get_x() + install.get_width() / 2;
    // A button whose top is at 400 has its ring from 396 to 398, and the sample is taken at 397.
    const int installRing = install.get_y() - 3; // the ring lies 2 to 4 above the button
    PITextLink& privacy = *window().agreementLinks().at(0);
    Gdk::Rectangle link = boundsInWindow(privacy);
    const int linkX = link.get_x() + link.get_width() / 2;
    const int linkRing = link.get_y() - 1; // just above the words

    // GTK shows the ring once the keyboard moves the focus, so the test leaves Install and returns
    // to it by key instead of relying on the focus it may have at the start.
    Input::key(XK_Tab, true); // to the menu, and back
    Input::key(XK_Tab);
    ASSERT_EQ(window().get_focus(), &window().installButton());
    ASSERT_TRUE(hasRing(installX, installRing))
        << "Install shows its ring: " << hexColor(onScreen(installX, installRing));
    // Nine above the button is clear of the ring and gives the background to compare with. 3.0 is
    // the least contrast WCAG asks of parts that are not text.
    const std::uint32_t behind = onScreen(installX, install.get_y() - 9);
    EXPECT_GE(contrastRatio(onScreen(installX, installRing), behind), 3.0)
        << hexColor(onScreen(installX, installRing)) << " on " << hexColor(behind);
    EXPECT_TRUE(hasNoRing(linkX, linkRing));

    Input::key(XK_Tab);
    ASSERT_EQ(window().get_focus(), &privacy);
    EXPECT_TRUE(hasRing(linkX, linkRing)) << "the link shows its ring: " << hexColor(onScreen(linkX, linkRing));
    EXPECT_GE(contrastRatio(onScreen(linkX, linkRing), onScreen(linkX, link.get_y() - 6)), 3.0);
    EXPECT_TRUE(hasNoRing(installX, installRing)) << "and Install no longer does";
}

TEST_F(KeyboardTest, WhileADialogIsUpTabGoesRoundItsButtonsOnlyAndF10LeavesTheMenuClosed)
{
    std::vector<std::string> clicked;
    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setTitle("An error occurred during installation.");
    // The title is captured by value, since the loop variable changes with each round; the list is
    // shared by reference.
    for (const char* title : {"Try Again", "Direct Download", "Close"})
        dialog->addAction(title, "", [&clicked, title] { clicked.push_back(title); });
    presenter().beginSheet(dialog);
    runFrames(window());
    PIDialogBoxView& shown = *presenter().dialogs().front();
    ASSERT_EQ(window().get_focus(), &shown.button(0)) << "the keyboard starts on the first button";
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
        std::set<Gtk::Widget*> reached;
        // Six presses go round the three buttons twice and end on the first again, so the second
        // direction starts from the same place. Comparing whole sets fails both for a button never
        // reached and for a widget outside the dialog.
        for (int press = 0; press < 6; ++press) {
            Input::key(XK_Tab, backwards);
            EXPECT_TRUE(focusIsIn(shown)) << "press " << press;
            reached.insert(window().get_focus());
        }
        EXPECT_EQ(reached, (std::set<Gtk::Widget*>{&shown.button(0), &shown.button(1), &shown.button(2)}))
            << "every button, and nothing behind the dialog";
    }
    Input::key(XK_F10);
    runFrames(window());
    // The menu button may have no popover yet, which counts as closed too.
    Gtk::Popover* menu = window().menuButton().get_popover();
    EXPECT_TRUE(menu == nullptr || !menu->get_visible()) << "no menu over the dialog";
    EXPECT_TRUE(focusIsIn(shown));
    EXPECT_TRUE(clicked.empty());

    // The counterpart of the check above: the same key does open the menu once no sheet is
    // attached, so it was the dialog that kept it closed.
    presenter().endAllSheets();
    runFrames(window());
    Input::key(XK_F10);
    ASSERT_TRUE(runUntil([&] {
        Gtk::Popover* popover = window().menuButton().get_popover();
        return popover != nullptr && popover->get_visible();
    })) << "without a sheet F10 opens the menu";
    Input::key(XK_Escape);
}

TEST_F(KeyboardTest, EscapeCancelsASheetAndTheFocusGoesBackToWhatOpenedIt)
{
    std::vector<std::string> clicked;
    // One way of opening a sheet and what Escape should leave behind: open returns the widget that
    // must get the focus back, and answered lists the answers expected in clicked.
    struct Case {
        const char* sheet;
        std::function<Gtk::Widget&()> open; // gives the focus to what opens the sheet and opens it
        std::function<bool()> isUp;
        std::vector<std::string> answered;
    };
    // The link sheet is opened by Return on its link and records no answer; Escape on the quit
    // prompt counts as Continue. The lambdas use EXPECT because ASSERT needs a function returning
    // void.
    const Case cases[] = {
        {"link sheet",
         [&]() -> Gtk::Widget& {
             PITextLink& eula = *window().agreementLinks().at(1);
             eula.grab_focus();
             Input::key(XK_Return);
             EXPECT_NE(shownLinkSheet(), nullptr);
             return eula;
         },
         [&] { return window().linkSheet() != nullptr; },
         {}},
        {"quit prompt",
         [&]() -> Gtk::Widget& {
             window().installButton().grab_focus();
             presenter().ask(QuitQuestion{}, recordQuitAnswer(clicked));
             runFrames(window());
             return window().installButton();
         },
         [&] { return presenter().hasAttachedSheets(); },
         {"Continue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // Both cases write to the same list, so each starts with an empty one.
        clicked.clear();
        Gtk::Widget& opener = c.open();
        ASSERT_TRUE(c.isUp());
        EXPECT_FALSE(focusIsIn(opener)) << "the sheet has the keyboard";
        Input::key(XK_Escape);
        EXPECT_TRUE(runUntil([&] { return !c.isUp(); })) << "Escape ends it";
        EXPECT_EQ(clicked, c.answered);
        EXPECT_EQ(window().get_focus(), &opener) << "the focus is back where it was";
        // The test's clock stands still, so the sheet's fade ends only when it is moved on; this
        // lets it finish before the next case opens its own sheet.
        advanceClock(PISheetHost::fadeDuration);
    }
}
