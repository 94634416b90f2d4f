// The keyboard's way into and out of the web pages of the window: the promotional area on
// the progress face and the link sheet's page.

#include "ProductInstaller/Gtk/PILinkSheet.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"
#include "ProductInstaller/Gtk/WebContent/PIWebWindow.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/WebContent/WebKitTestSupport.h"

#include <X11/keysym.h>
#include <giomm/menu.h>

namespace {

// Sets up a main window whose promotional page and privacy page both come from the services
// simulator, so that key presses can be followed through GTK widgets and web pages alike.
class WebKeyboard : public WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it builds a window.
        if (IsSkipped())
            return;
        bundle = makeTestBundle(folder / "Installer.app", {{"BannerJumpURL", promotionPageURL()}});
        writePicture(bundle.resourcesPath() / "Loading.png", 640, 360, 0x336699);
        PIMainWindow::Configuration configuration;
        configuration.title = "Demo Installer";
        configuration.privacyPolicyURL = URL::fromString(servicesSimulator().baseURL() + "pages/privacy");
        window = std::make_unique<PIMainWindow>(configuration);
        // A menu, so that its button takes the focus too.
        menu = Gio::Menu::create();
        menu->append("Quit", "menu.quit");
        window->menuButton().set_menu_model(menu);
    }

    void TearDown() override
    {
        // Members are destroyed only after TearDown, so the window is dropped here, before the
        // base fixture takes down its own part.
        window.reset();
        WebKitTest::TearDown();
    }

    // True when the focus widget is the given one or lies below it; a window without a focus
    // widget gives false. It takes a GtkWidget because that is how the web view hands out its
    // widget.
    bool focusIsIn(GtkWidget* widget)
    {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window->gobj()));
        return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
    }
    bool focusIsIn(Gtk::Widget& widget) { return focusIsIn(widget.gobj()); }

    // Presses the key and waits until the focus is where it should be.
    bool keyTakesFocusTo(unsigned long key, bool shift, const std::function<bool()>& arrived)
    {
        // The condition should be false before the press, otherwise its success says nothing about
        // the key.
        Input::key(key, shift);
        return runUntilWebKit(arrived);
    }

    TemporaryDirectory folder;
    Bundle bundle;
    std::unique_ptr<PIMainWindow> window;
    Glib::RefPtr<Gio::Menu> menu;
};

TEST_F(WebKeyboard, TabGoesThroughThePromotionalPageAndOutToTheWindowsControlsBothWays)
{
    auto& promotion = *Gtk::make_managed<PIWebView>(PIMainWindow::width, PIMainWindow::promotionalHeight, bundle);
    window->setPromotionalView(promotion, [&promotion] { promotion.startPlay(); });
    window->showProgressPanel();
    window->showTryButton();
    present(*window);
    Input::focus(*window);
    ASSERT_TRUE(runUntilWebKit([&] { return promotion.isPlaying(); })) << "the page did not load";
    GtkWidget* page = promotion.webView().widget();
    // An element without an id has an empty one, which JavaScript takes as false, so the tag name
    // is given instead: BODY, for instance, when no element of the page has the focus.
    auto activeElement = [&] {
        return pageValue(promotion.webView(), "document.activeElement.id || document.activeElement.tagName");
    };

    window->tryButton().grab_focus();
    struct Step {
        const char* what;
        unsigned long key;
        bool shift;
        std::function<bool()> arrived;
    };
    // The route runs from the try button back through the page to the menu button, then the same
    // way forward. Where a step also asks for the active element, the focus is tested first, so
    // the script runs only once the page holds the focus.
    const Step steps[] = {
        {"Shift+Tab from the try button enters the page", XK_Tab, true, [&] { return focusIsIn(page); }},
        {"and reaches its last link", XK_Tab, true, [&] { return focusIsIn(page) && activeElement() == "product"; }},
        {"past its first control to the title bar's menu", XK_Tab, true,
         [&] { return focusIsIn(window->menuButton()); }},
        {"Tab from there enters the page again", XK_Tab, false, [&] { return focusIsIn(page); }},
        {"goes to its link", XK_Tab, false, [&] { return focusIsIn(page) && activeElement() == "product"; }},
        {"and out to the try button", XK_Tab, false, [&] { return window->get_focus() == &window->tryButton(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Each step starts where the last one ended, so a failed one ends the test.
        ASSERT_TRUE(keyTakesFocusTo(step.key, step.shift, step.arrived))
            << "the focus is on "
            << (window->get_focus() ? G_OBJECT_TYPE_NAME(window->get_focus()->gobj()) : "nothing");
    }
    // The Tab that the page hands back moves the focus once, not twice.
    runFor(std::chrono::milliseconds(300));
    // The last step stopped waiting as soon as the button had the focus, so a second move could
    // only show after the pause above.
    EXPECT_EQ(window->get_focus(), &window->tryButton());
}

TEST_F(WebKeyboard, TheLinkSheetKeepsTheKeyboardBetweenItsPageAndOKAndEscapeEndsItFromThePage)
{
    window->setLinkPageMaker([](const URL& link) -> Gtk::Widget* { return PIWebWindow::makeLinkPage(link); });
    present(*window);
    Input::focus(*window);
    window->openLinkSheet(*URL::fromString(servicesSimulator().baseURL() + "pages/privacy"), "Privacy Policy");
    ASSERT_TRUE(runUntilWebKit([&] { return window->linkSheet() != nullptr && window->linkSheet()->get_mapped(); }));
    // This reference and the page's are good only while the sheet lives, so nothing after the
    // Escape may use them; the last check asks the window instead.
    PILinkSheet& sheet = *window->linkSheet();
    auto& page = dynamic_cast<PIWebWindow&>(sheet.page());
    ASSERT_TRUE(runUntilWebKit([&] { return pageValue(page.webView(), "document.title") == "Demo privacy"; }));
    ASSERT_TRUE(sheet.okButton().has_focus());
    // The second round shows that the loop closes: from OK, Tab goes into the page again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(keyTakesFocusTo(XK_Tab, false, [&] { return focusIsIn(page); })) << "into the page";
        // The page has nothing to focus: the next Tab leaves it, and the sheet's only other
        // control is OK.
        ASSERT_TRUE(keyTakesFocusTo(XK_Tab, false, [&] { return sheet.okButton().has_focus(); })) << "back to OK";
    }
    // The rounds end on OK, so one more Tab is needed to press Escape with the focus in the page.
    ASSERT_TRUE(keyTakesFocusTo(XK_Tab, false, [&] { return focusIsIn(page); }));
    Input::key(XK_Escape);
    EXPECT_TRUE(runUntilWebKit([&] { return window->linkSheet() == nullptr; })) << "Escape in the page ends the sheet";
}

} // namespace
