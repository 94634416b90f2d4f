/*
 * Exercises what surrounds the main window (menu, folder chooser, clipboard, About panel and light
 * style) on a live GTK display. Most fixtures build on MainWindowTest, which presents a window and
 * notes each menu command by name, so a test can compare the whole list of commands run so far.
 * The tests act through simulated input, emitted signals or GTK settings, then turn the main loop
 * until the effect shows. DarkDesktopTest changes display-wide settings, so it must do so before
 * the window exists and undo it after the window is gone.
 */
#include "ProductInstaller/Gtk/PIGtkApplicationShell.h"
#include "ProductInstaller/Gtk/PIGtkClipboard.h"
#include "ProductInstaller/Gtk/PIGtkFolderChooser.h"
#include "ProductInstaller/Gtk/PILightStyle.h"
#include "tests/Gtk/WindowFixture.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <X11/keysym.h>
#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/dialog.h>
#include <gtkmm/popovermenu.h>

#include <algorithm>
#include <map>
#include <thread>

class MainMenuTest : public MainWindowTest {};

TEST_F(MainMenuTest, HoldsTheInstallersCommandsWithTheTitledItemsFirstAndLast)
{
    using Items = std::vector<std::pair<std::string, std::string>>;
    // The first and last two labels carry the title that open() passes to PIMainMenu, "Demo
    // Installer"; the five between them are fixed texts. The order counts, since whole lists are
    // compared.
    EXPECT_EQ(PIMainMenu::items(menu().menu()), (Items{
                                                    {"About Demo Installer", "menu.about"},
                                                    {"Product Page", "menu.product"},
                                                    {"Help", "menu.help"},
                                                    {"License Agreement", "menu.license"},
                                                    {"Privacy Policy", "menu.privacy-policy"},
                                                    {"Direct Download", "menu.direct-download"},
                                                    {"Hide Demo Installer", "menu.hide"},
                                                    {"Quit Demo Installer", "menu.quit"},
                                                }));
    // Activates the names the menu itself holds, so an item whose action is not installed on the
    // window leaves a gap in the recorded list.
    for (const auto& [label, action] : PIMainMenu::items(menu().menu()))
        window().activate_action(action);
    EXPECT_EQ(menuCommands(), (std::vector<std::string>{"about", "product", "help", "license", "privacy policy",
                                                        "direct download", "hide", "quit"}));
}

TEST_F(MainMenuTest, OpensFromTheTitleBarAndQuitsFromTheKeyboardEvenUnderADialog)
{
    // The popover must be closed again by Escape before the dialog comes up, so that the shortcuts
    // below meet the dialog and not an open menu.
    Input::click(window().menuButton());
    ASSERT_NE(window().menuButton().get_popover(), nullptr);
    EXPECT_TRUE(window().menuButton().get_popover()->get_visible()) << "the menu opens from its button";
    Input::key(XK_Escape);
    EXPECT_FALSE(window().menuButton().get_popover()->get_visible());

    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setTitle("Installation still in progress");
    dialog->addAction("Continue", "", nullptr);
    dialog->addAction("Quit", "", nullptr);
    presenter().beginSheet(dialog);
    runFrames(window());
    Input::key(XK_q, false, true);
    EXPECT_EQ(menuCommands(), std::vector<std::string>{"quit"}) << "Ctrl+Q reaches the menu past the dialog";
    // The recorded commands add up within a test, hence "quit" is still in front of "help".
    Input::key(XK_F1);
    EXPECT_EQ(menuCommands(), (std::vector<std::string>{"quit", "help"}));
}

class FolderChooserTest : public MainWindowTest {
protected:
    // Does what the chooser's user does: picks the folder (GTK takes it in a moment) and
    // clicks Select, or cancels.
    void answer(PIGtkFolderChooser& chooser, const std::optional<std::filesystem::path>& folder)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on, and its own checks on
        // the answers then fail too.
        auto dialog = chooser.chooser();
        ASSERT_TRUE(dialog);
        if (folder) {
            dialog->set_file(Gio::File::create_for_path(folder->string()));
            ASSERT_TRUE(
                runUntil([&] { return dialog->get_file() && dialog->get_file()->get_path() == folder->string(); }));
        }
        // Emitting the signal stands in for the click. The argument travels through C varargs, so
        // the scoped enum is cast to the plain int that "response" carries: -3 for ACCEPT, -6 for
        // CANCEL.
        g_signal_emit_by_name(dialog->gobj(), "response",
                              static_cast<int>(folder ? Gtk::ResponseType::ACCEPT : Gtk::ResponseType::CANCEL));
    }
};

TEST_F(FolderChooserTest, AsksWindowModallyForOneFolderAndAnswersOnce)
{
    PIGtkFolderChooser chooser(window(), window().sheets());
    TemporaryDirectory folder("chosen");
    std::vector<std::optional<std::filesystem::path>> answers;
    auto record = [&](std::optional<std::filesystem::path> answer) { answers.push_back(std::move(answer)); };

    const std::string message =
        "Unable to install it to the application directory, please change the installation path.";
    // One chooser object serves three rounds: accepted, cancelled and ended from outside. The
    // answers count 1, 2 and still 2, so a callback run twice, or run on ending, would show.
    chooser.chooseFolder(message, record);
    ASSERT_TRUE(chooser.chooser());
    EXPECT_EQ(chooser.chooser()->get_title().raw(), message);
    EXPECT_TRUE(chooser.chooser()->get_modal());
    EXPECT_EQ(chooser.chooser()->get_transient_for(), &window());
    EXPECT_EQ(chooser.chooser()->get_action(), Gtk::FileChooser::Action::SELECT_FOLDER);
    EXPECT_FALSE(chooser.chooser()->get_select_multiple());
    EXPECT_TRUE(chooser.chooser()->get_create_folders());
    EXPECT_TRUE(window().sheets().hasAttachedSheets()) << "the chooser counts as a sheet";
    answer(chooser, folder.path());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], folder.path());
    // An answer has to release both the dialog and its place among the sheets, or the next
    // chooseFolder() would start with the window still counted as busy.
    EXPECT_FALSE(chooser.chooser());
    EXPECT_FALSE(window().sheets().hasAttachedSheets());

    chooser.chooseFolder(message, record);
    answer(chooser, std::nullopt);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt) << "cancelled";

    chooser.chooseFolder(message, record);
    window().sheets().endAllSheets(0); // the Quit menu item with the chooser up
    EXPECT_FALSE(chooser.chooser());
    EXPECT_EQ(answers.size(), 2u) << "ended without an answer";
}

class ClipboardTest : public GtkTest {};

TEST_F(ClipboardTest, ReadsTheDesktopsTextFromTheMainThreadAndFromAnother)
{
    PIGtkClipboard clipboard;
    // Read where the installer reads it: in a turn of the main loop.
    auto readOnTheMainThread = [&] {
        // Stays unset until the idle callback has run, which tells "not read" apart from an empty
        // text; the last check of the test expects "" and must not pass on a read that never
        // happened.
        std::optional<std::string> read;
        Glib::signal_idle().connect_once([&] { read = clipboard.text(); });
        runUntil([&] { return read.has_value(); });
        return read.value_or("(not read)");
    };
    auto gdkClipboard = Gdk::Display::get_default()->get_clipboard();
    gdkClipboard->set_text("rxapplaunch://eyJhIjoxfQ==");
    EXPECT_EQ(readOnTheMainThread(), "rxapplaunch://eyJhIjoxfQ==");

    // Text outside ASCII shows that the UTF-8 bytes come through the other thread unchanged.
    gdkClipboard->set_text("从另一个线程");
    std::string read;
    bool done = false;
    std::thread reader([&] {
        read = clipboard.text();
        done = true;
    });
    // The loop turns before join(), so that a read which needs the main thread can be served;
    // joining first would block that thread. The text is compared only after join().
    runUntil([&] { return done; });
    reader.join();
    EXPECT_EQ(read, "从另一个线程");

    gdkClipboard->unset_content();
    EXPECT_EQ(readOnTheMainThread(), "");
}

class ApplicationShellTest : public MainWindowTest {};

TEST_F(ApplicationShellTest, ShowsTheAboutPanelWithTheVersionTextAndStopsTheLoop)
{
    int stops = 0;
    PIGtkApplicationShell shell(window(), "Demo Installer", [&] { ++stops; });
    shell.showAboutPanel("3.5");
    ASSERT_NE(shell.aboutPanel(), nullptr);
    // The panel is mapped in a later turn of the main loop, not within showAboutPanel().
    runUntil([&] { return shell.aboutPanel()->get_mapped(); });
    EXPECT_EQ(shell.aboutPanel()->get_program_name(), "Demo Installer");
    EXPECT_EQ(shell.aboutPanel()->get_version(), "3.5");
    EXPECT_EQ(shell.aboutPanel()->get_transient_for(), &window());
    shell.aboutPanel()->close();
    EXPECT_FALSE(shell.aboutPanel()->get_visible());
    // Closing only hides the panel, which is still reachable above; showing it again must replace
    // the old version text.
    shell.showAboutPanel("4.5");
    EXPECT_EQ(shell.aboutPanel()->get_version(), "4.5");
    shell.aboutPanel()->close();

    shell.stop();
    EXPECT_EQ(stops, 1);
}

namespace {

// The colour most of a rendering shows: what the widget's texts lie on.
std::uint32_t mostCommonColour(Gtk::Widget& widget)
{
    // The widget needs a size by now, because with no pixels there is no entry to return; both
    // uses wait for it to be mapped and run frames first. On a tie the lowest colour value wins,
    // as max_element keeps the first of equals and the map is sorted by colour.
    const Rendering shown(widget);
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ++counts[shown.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

bool isLight(std::uint32_t colour)
{
    return contrastRatio(colour, 0x000000) > 15; // #E0E0E0 and lighter
}

} // namespace

// The desktop prefers a dark style, before the installer starts.
class DarkDesktopTest : public ApplicationShellTest {
protected:
    void SetUp() override
    {
        // GTK has no default settings without a display, so there is nothing to change then.
        if (gtk_settings_get_default() != nullptr)
            preferDark_ = std::make_unique<ScopedSetting>("gtk-application-prefer-dark-theme", 1);
        ApplicationShellTest::SetUp();
    }
    void TearDown() override
    {
        // The window goes first, so that it does not see the setting change back.
        ApplicationShellTest::TearDown();
        preferDark_.reset();
    }

private:
    std::unique_ptr<ScopedSetting> preferDark_;
};

TEST_F(DarkDesktopTest, TheMenuAndTheAboutPanelKeepTheWindowsLightStyle)
{
    GtkSettings* settings = gtk_settings_get_default();
    auto prefersDark = [&] {
        // Starts as TRUE so that a failed read counts as dark and fails the test.
        gboolean dark = TRUE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark != FALSE;
    };
    // SetUp() put the preference to 1 before the window was made, so FALSE here means that
    // starting the window turned it off.
    EXPECT_FALSE(prefersDark());

    window().menuButton().popup();
    Gtk::Popover* menu = window().menuButton().get_popover();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(runUntil([&] { return menu->get_mapped(); }));
    runFrames(*menu);
    EXPECT_TRUE(isLight(mostCommonColour(*menu))) << "the menu shows " << hexColor(mostCommonColour(*menu));
    menu->popdown();

    PIGtkApplicationShell shell(window(), "Demo Installer", [] {});
    shell.showAboutPanel("3.5");
    ASSERT_TRUE(runUntil([&] { return shell.aboutPanel()->get_mapped(); }));
    runFrames(*shell.aboutPanel());
    EXPECT_TRUE(isLight(mostCommonColour(*shell.aboutPanel())))
        << "the About panel shows " << hexColor(mostCommonColour(*shell.aboutPanel()));
    shell.aboutPanel()->close();

    // The desktop turns dark while the installer runs, by its preference or by its theme.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // No turn of the main loop lies between setting and checking, so the preference has to be put
    // back within g_object_set() itself.
    EXPECT_FALSE(prefersDark());
    ScopedSetting darkTheme("gtk-theme-name", std::string("Default-dark"));
    char* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    EXPECT_STREQ(theme, "Default");
    // g_object_get() hands out a copy of the string, which the caller frees.
    g_free(theme);
}

TEST(LightStyle, TheLightFormOfADarkThemeIsItsOwnWhenInstalledElseGtksOwn)
{
    // Only a final "-dark", in either case, marks a dark theme: "Default-dark" becomes "Default".
    // "NoSuchTheme-Dark" would become "NoSuchTheme", which is not installed, so GTK's "Default"
    // takes its place. "Darkness" and "dark" lack the hyphenated ending and stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"Default-dark", "Default"},     {"Default-hc-dark", "Default-hc"}, {"Default", "Default"},
        {"NoSuchTheme-Dark", "Default"}, {"Darkness", "Darkness"},          {"dark", "dark"},
    };
    for (const auto& [theme, light] : cases)
        EXPECT_EQ(PILightStyle::lightThemeOf(theme), light) << theme;
}
