/*
 * Checks the main window as a user meets it: what is drawn, where things lie, and what the
 * pointer, the keyboard and assistive tools can reach. The first two tests exercise the agreement
 * text alone; the others use a fixture that supplies an open window. They act through window calls
 * or simulated input, let frames run where a change has to be laid out or drawn, and then compare
 * bounds, rendered pixels, focus or accessible properties. The picture tests also replace the
 * folder the pictures are loaded from, which is shared state and is put back afterwards.
 */
#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/Gtk/PIAgreementText.h"
#include "ProductInstaller/Gtk/PILinkSheet.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PIDialogBoxView.h"
#include "ProductInstaller/Gtk/Widgets/PIResources.h"
#include "ProductInstaller/Gtk/Widgets/PITextLink.h"
#include "tests/Gtk/TestLanguage.h"
#include "tests/Gtk/WindowFixture.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtkmm/icontheme.h>

#include <X11/keysym.h>

namespace {

const std::string privacy = "http://127.0.0.1:8105/pages/privacy";
// The link test further down expects the window to ask for exactly this address, so it has to
// agree with the configuration the fixture opens with.
const std::string agreement = "http://127.0.0.1:8105/pages/agreement";

// The linked parts of the agreement text, as (text, address).
std::vector<std::pair<std::string, std::string>> linkedParts(const PIAgreementText& text)
{
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& link : text.links)
        parts.emplace_back(text.text.substr(link.start, link.length), link.address);
    return parts;
}

// Where in the agreement label a byte of its text is drawn (label coordinates).
std::pair<double, double> pointOfText(Gtk::Label& label, std::size_t byteIndex)
{
    int x = 0;
    int y = 0;
    // The layout starts at an offset inside the label, and index_to_pos answers in Pango units,
    // 1024 to a pixel. A character at 10240 with a width of 6144 has its middle at (10240 + 3072)
    // / 1024 = 13 pixels, plus the offset.
    label.get_layout_offsets(x, y);
    Pango::Rectangle character = label.get_layout()->index_to_pos(static_cast<int>(byteIndex));
    return {x + (character.get_x() + character.get_width() / 2.0) / PANGO_SCALE,
            y + (character.get_y() + character.get_height() / 2.0) / PANGO_SCALE};
}

} // namespace

TEST(AgreementText, LinksTheFirstOccurrencesOfTheTwoTextsThatHaveAnAddress)
{
    struct Case {
        const char* name;
        bool privacyAddress, agreementAddress;
        std::vector<std::pair<std::string, std::string>> links;
    };
    // All four combinations of present and absent addresses are covered. The sentence stays the
    // same in each; a missing address takes away the link, not the words.
    const Case cases[] = {
        {"both", true, true, {{"Privacy Policy", privacy}, {"EULA", agreement}}},
        {"no privacy policy address", false, true, {{"EULA", agreement}}},
        {"no licence address", true, false, {{"Privacy Policy", privacy}}},
        {"no address at all", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = PIAgreementText::make(c.privacyAddress ? URL::fromString(privacy) : std::nullopt,
                                          c.agreementAddress ? URL::fromString(agreement) : std::nullopt);
        EXPECT_EQ(text.text, "By installing, you agree to the Privacy Policy and EULA");
        EXPECT_EQ(linkedParts(text), c.links);
    }
    auto plain = PIAgreementText::make(std::nullopt, std::nullopt);
    // With no links there is nothing to wrap, and this sentence has no character that needs
    // escaping, so markup and text are equal.
    EXPECT_EQ(plain.markup("#0067D6"), plain.text);
}

TEST(AgreementText, ATranslationThatSaysAWordEarlierLinksItThere)
{
    // "Privacy" stands at the very start and again after "accepting the", so the test can tell
    // which occurrence is linked. The other name contains &, < and >, which must be escaped in the
    // markup but not in the text.
    TestLanguage language("xx", {{"Privacy Policy", "Privacy"},
                                 {"EULA", "Terms & <Conditions>"},
                                 {"By installing, you agree to the %@ and %@",
                                  "Privacy matters: installing means accepting the %@ and the %@"}});
    // The query string puts an ampersand into the address too; it has to come back unescaped in
    // the link, and the markup carries no address at all.
    auto text = PIAgreementText::make(URL::fromString(privacy), URL::fromString(agreement + "?a=1&b=2"));
    EXPECT_EQ(text.text, "Privacy matters: installing means accepting the Privacy and the Terms & <Conditions>");
    ASSERT_EQ(text.links.size(), 2u);
    EXPECT_EQ(text.links[0].start, 0u) << "the first occurrence gets the link";
    EXPECT_EQ(linkedParts(text)[1], std::make_pair(std::string("Terms & <Conditions>"), agreement + "?a=1&b=2"));
    EXPECT_EQ(text.markup("#0067D6"),
              "<span foreground=\"#0067D6\">Privacy</span> matters: installing means accepting "
              "the Privacy and the <span foreground=\"#0067D6\">Terms &amp; &lt;Conditions&gt;</span>");
}

TEST_F(MainWindowTest, TheWelcomeFaceShowsItsPictureTheInstallButtonAndTheAgreement)
{
    EXPECT_TRUE(window().welcomeFace().is_drawable());
    EXPECT_FALSE(window().progressFace().get_visible());
    EXPECT_EQ(window().get_width(), PIMainWindow::width);
    EXPECT_EQ(window().get_height(), PIMainWindow::height);

    Gdk::Rectangle install = boundsInWindow(window().installButton());
    EXPECT_EQ(install.get_width(), 200);
    EXPECT_EQ(install.get_height(), 40);
    EXPECT_EQ(install.get_x() + install.get_width() / 2, PIMainWindow::width / 2) << "centred";
    Rendering shown(content());
    const int middle = install.get_y() + install.get_height() / 2;
    // Halfway down, the rounded end of the button reaches its left edge, so a point 10 pixels in
    // is plain fill, clear of the title.
    EXPECT_EQ(shown.pixel(install.get_x() + 10, middle), primaryBlue)
        << hexColor(shown.pixel(install.get_x() + 10, middle));
    // The 20-point corners: the very corner shows the white behind the button.
    EXPECT_EQ(shown.pixel(install.get_x() + 1, install.get_y() + 1), 0xFFFFFFu);
    // The white 16-point title.
    int whiteInTitle = 0;
    // One row through the middle 80 of the 200 pixels is scanned. Glyph edges are blended with the
    // blue, so near-white pixels are counted rather than expected at fixed places.
    for (int x = install.get_x() + 60; x < install.get_x() + 140; ++x)
        whiteInTitle += nearColor(shown.pixel(x, middle), 0xFFFFFF, 30) ? 1 : 0;
    EXPECT_GT(whiteInTitle, 3) << "the title is drawn in white";
    EXPECT_EQ(window().installButton().attributedTitle().attributes.fontSize, 16);
    EXPECT_EQ(window().installButton().cornerRadius(), 20);

    // The background picture: the pale blue sky at the top.
    std::uint32_t sky = shown.pixel(320, 240);
    EXPECT_NE(sky, 0xFFFFFFu);
    // Pixels are 0xRRGGBB: the lowest byte is blue and the one shifted down by 16 is red.
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF) << "bluish: " << hexColor(sky);

    Gtk::Label& text = window().messageTextView();
    EXPECT_EQ(text.get_text(), "By installing, you agree to the Privacy Policy and EULA");
    EXPECT_GT(boundsInWindow(text).get_y(), install.get_y() + install.get_height()) << "under the button";
    // Grey text (black at 0.56 over white) with links in full blue.
    Rendering agreement(content());
    Gdk::Rectangle area = boundsInWindow(text);
    int grey = 0;
    int blue = 0;
    // Black at 0.56 over white leaves 0.44 of 255, about 112 in each channel. The thresholds ask
    // for a fair number of matching pixels, since the exact glyph shapes depend on the font.
    for (int y = area.get_y(); y < area.get_y() + area.get_height() + 4; ++y) {
        for (int x = area.get_x(); x < area.get_x() + area.get_width(); ++x) {
            grey += nearColor(agreement.pixel(x, y), overWhite(colorWithRGB(0, 0.56)), 6) ? 1 : 0;
            blue += nearColor(agreement.pixel(x, y), linkBlue, 24) ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 20);
    EXPECT_GT(blue, 20) << "the links are drawn in the link colour, not faded with the text";
}

// The window's pictures are files of the bundle's resources folder, a maker's own in place of
// the installer's: a window made over a folder of pictures of known colours shows them.
class BundlePicturesTest : public MainWindowTest {
protected:
    void TearDown() override
    {
        // The window is taken down first and the folder restored after it. The folder is set
        // through a static call, so without this the tests that follow would go on using the
        // temporary one.
        MainWindowTest::TearDown();
        PIResources::setPicturesFolder(PI_SOURCE_DIR "/ProductInstaller/Resources/Pictures");
    }

    void openOver(const std::filesystem::path& folder)
    {
        // The folder has to be set before the window opens over it, as the pictures are expected
        // right after opening.
        PIResources::setPicturesFolder(folder);
        open(configuration());
    }

    // As a member, the folder lives until the fixture is destroyed, which is after TearDown.
    TemporaryDirectory pictures;
};

TEST_F(BundlePicturesTest, TheWindowShowsTheBackgroundThePlaceholderAndTheIconOfItsBundle)
{
    // The three colours differ, so a single pixel tells which file was drawn.
    writePicture(pictures / "Background.png", 640, 460, 0x2E8B57);
    writePicture(pictures / "Loading.png", 640, 360, 0xAA3355);
    writePicture(pictures / "AppIcon.png", 96, 96, 0x123456);
    openOver(pictures.path());

    Rendering welcome(content());
    // One point near the middle and one near the lower left corner show that the picture spreads
    // over the face.
    EXPECT_EQ(welcome.pixel(320, 240), 0x2E8B57u) << hexColor(welcome.pixel(320, 240));
    EXPECT_EQ(welcome.pixel(20, 440), 0x2E8B57u) << hexColor(welcome.pixel(20, 440));

    window().showProgressPanel();
    window().showProgressBox();
    runFrames(window(), 2);
    Rendering progress(content());
    // This is the centre of the 640 × 360 area that the placeholder fills above the strip.
    EXPECT_EQ(progress.pixel(320, 180), 0xAA3355u) << hexColor(progress.pixel(320, 180));

    // The icon: the window's, by its name in the display's icon theme, and the dialogs'.
    auto theme = Gtk::IconTheme::get_for_display(window().get_display());
    // The lookup goes through the icon theme by name, and the path is compared so that an icon of
    // the same name from elsewhere would not pass.
    auto file = theme->lookup_icon(window().get_icon_name(), 48)->get_file();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->get_path(), (pictures / "AppIcon.png").string()) << window().get_icon_name();
    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setTitle("An error occurred during installation.");
    dialog->addAction("Close", "", nullptr);
    presenter().beginSheet(dialog);
    // Taking the front of an empty list is undefined, so the test stops here if no dialog was
    // shown.
    ASSERT_FALSE(presenter().dialogs().empty());
    auto icon = presenter().dialogs().front()->iconImageView().get_paintable();
    ASSERT_TRUE(icon);
    // The intrinsic width is that of the picture itself, not the size it is shown at; 96 is the
    // width written above.
    EXPECT_EQ(icon->get_intrinsic_width(), 96) << "the bundle's AppIcon.png";
}

TEST_F(BundlePicturesTest, AMissingPictureLeavesItsPlaceEmptyAndTheLogNamesIt)
{
    writePicture(pictures / "Loading.png", 640, 360, 0xAA3355);
    // Capturing starts before the window opens, because the message about the missing picture is
    // expected from the opening itself.
    LogCapture log;
    openOver(pictures.path());

    Rendering welcome(content());
    EXPECT_EQ(welcome.pixel(320, 240), 0xFFFFFFu) << "the window's white: " << hexColor(welcome.pixel(320, 240));
    EXPECT_EQ(boundsInWindow(window().installButton()).get_width(), 200) << "the face is whole without its picture";
    bool named = false;
    for (const auto& line : log.lines()) {
        // The line is matched up to the colon; the reason after it is left open because its
        // wording may vary.
        named = named || line.starts_with("Cannot show the picture " + (pictures / "Background.png").string() + ": ");
    }
    EXPECT_TRUE(named) << "the log names the missing picture";
}

TEST_F(MainWindowTest, AnAgreementLinkOpensTheLinkSheetWhichDisablesInstallUntilOK)
{
    std::vector<std::string> asked;
    window().setLinkPageMaker([&](const URL& link) -> Gtk::Widget* {
        asked.push_back(link.absoluteString());
        return nullptr; // the address placeholder
    });
    int installs = 0;
    window().setInstallAction([&] { ++installs; });

    Gtk::Label& text = window().messageTextView();
    // One byte past the start of "EULA" is its U, well inside the link rather than on its edge.
    // The raw string is searched because the layout counts in bytes, not in characters.
    auto [x, y] = pointOfText(text, text.get_text().raw().find("EULA") + 1);
    Input::moveTo(text, x, y);
    Input::pressButton();
    Input::releaseButton();

    PILinkSheet* shown = shownLinkSheet();
    ASSERT_NE(shown, nullptr) << "the link opens in a sheet, not in the browser";
    EXPECT_EQ(asked, std::vector<std::string>{agreement});
    PILinkSheet& sheet = *shown;
    EXPECT_EQ(boundsInWindow(sheet).get_width(), 640);
    EXPECT_EQ(boundsInWindow(sheet).get_height(), 178);
    Gdk::Rectangle ok = boundsInWindow(sheet.okButton());
    Gdk::Rectangle panel = boundsInWindow(sheet);
    // x 540, y 16 from the bottom left, 80 × 24.
    EXPECT_EQ(ok.get_x() - panel.get_x(), 540);
    // Measured from the bottom edge: in a sheet 178 high, a button 24 high with 16 below it starts
    // 138 from the top.
    EXPECT_EQ(panel.get_y() + panel.get_height() - (ok.get_y() + ok.get_height()), 16);
    EXPECT_EQ(ok.get_width(), 80);
    EXPECT_EQ(ok.get_height(), 24);
    EXPECT_EQ(sheet.okButton().title(), "OK");
    EXPECT_TRUE(hasAccessibleProperty(sheet, GTK_ACCESSIBLE_PROPERTY_LABEL, "EULA"));

    EXPECT_FALSE(window().installButton().isEnabled());
    EXPECT_TRUE(window().sheets().hasAttachedSheets());
    Input::click(window().installButton()); // under the sheet, and disabled
    EXPECT_EQ(installs, 0);

    // OK undoes all three effects: the sheet goes, nothing stays attached, and Install is enabled
    // again. The count of 1 after the next click also shows that the earlier click was dropped,
    // not kept for later.
    Input::click(sheet.okButton());
    EXPECT_EQ(window().linkSheet(), nullptr);
    EXPECT_FALSE(window().sheets().hasAttachedSheets());
    EXPECT_TRUE(window().installButton().isEnabled());
    Input::click(window().installButton());
    EXPECT_EQ(installs, 1);
}

TEST_F(MainWindowTest, ThePrivacyLinkIsReachedFromTheKeyboard)
{
    // One Tab from Install lands on the first link and Return opens it. The second Return then
    // reaches OK, because the sheet has taken the focus.
    window().installButton().grab_focus();
    Input::key(XK_Tab);
    Input::key(XK_Return);
    ASSERT_NE(shownLinkSheet(), nullptr);
    EXPECT_TRUE(hasAccessibleProperty(*window().linkSheet(), GTK_ACCESSIBLE_PROPERTY_LABEL, "Privacy Policy"));
    EXPECT_TRUE(window().linkSheet()->okButton().has_focus()) << "the sheet takes the keyboard";
    Input::key(XK_Return);
    EXPECT_EQ(window().linkSheet(), nullptr);
}

TEST_F(MainWindowTest, TheProgressFacePutsThePromotionalAreaDirectlyAboveTheStrip)
{
    int played = 0;
    // A managed widget is owned by the container it is put in, so the reference remains usable for
    // measuring while the window holds it.
    auto& promotion = *Gtk::make_managed<Gtk::Box>();
    window().setPromotionalView(promotion, [&] { ++played; });
    LogCapture log;

    window().showProgressPanel();
    window().showProgressBox();
    runFrames(window());
    // The callback runs once for the whole change of face, although two calls are made to bring it
    // about.
    EXPECT_EQ(played, 1);
    EXPECT_TRUE(log.contains("{{0, 0}, {640, 100}}"));
    EXPECT_FALSE(window().welcomeFace().get_visible());
    // A widget is drawable when it is visible and mapped, so this holds for children of the hidden
    // face without their being hidden one by one.
    EXPECT_FALSE(window().installButton().is_drawable());
    EXPECT_FALSE(window().messageTextView().is_drawable());

    Gdk::Rectangle area = boundsInWindow(promotion);
    Gdk::Rectangle strip = boundsInWindow(window().progressPanel());
    EXPECT_EQ(area.get_x(), 0);
    EXPECT_EQ(area.get_y(), 0);
    EXPECT_EQ(area.get_width(), 640);
    EXPECT_EQ(area.get_height(), 360);
    // The area ends at 360 and the strip begins there; with its height of 100 the two fill the
    // window down to its lower edge.
    EXPECT_EQ(strip.get_y(), area.get_y() + area.get_height()) << "directly above the strip";
    EXPECT_EQ(strip.get_y() + strip.get_height(), PIMainWindow::height);
    EXPECT_TRUE(window().progressBox().is_drawable());
    EXPECT_FALSE(window().tryButton().is_drawable());

    window().setStageText("Installing");
    window().setProgressValue(50);
    window().setProgressText("50.0%");
    // The bar moves to a new value over time. Advancing the clock by the full duration lets it
    // settle, as a rendering taken earlier could show a fill short of the half.
    advanceClock(PIProgressView::valueAnimationDuration);
    EXPECT_EQ(window().downloadLabell().get_text(), "Installing");
    EXPECT_EQ(window().progressLabel().get_text(), "50.0%");
    Gdk::Rectangle bar = boundsInWindow(window().progressBar());
    Rendering shown(content());

    const int row = bar.get_y() + bar.get_height() / 2;
    EXPECT_EQ(bar.get_width(), 560);
    // Half of the 560 pixels is 280. The pixel at 278 must be filled and the one at 282 must not;
    // staying 2 away from the edge avoids its blended pixels.
    EXPECT_EQ(shown.pixel(bar.get_x() + bar.get_width() / 2 - 2, row), 0x007BFFu);
    EXPECT_NE(shown.pixel(bar.get_x() + bar.get_width() / 2 + 2, row), 0x007BFFu);

    window().startSpotAnimation();
    EXPECT_TRUE(window().spotAnimationView().isRunning());
    window().stopSpotAnimation();
    EXPECT_FALSE(window().spotAnimationView().isRunning());

    window().setTryButtonTitle("Launch");
    window().showTryButton();
    runFrames(window());
    EXPECT_TRUE(window().tryButton().is_drawable());
    // The button and the progress box share one place in the strip, so showing the one has to hide
    // the other.
    EXPECT_FALSE(window().progressBox().is_drawable());
    EXPECT_EQ(window().tryButton().title(), "Launch");
    Gdk::Rectangle tryBounds = boundsInWindow(window().tryButton());
    EXPECT_GE(tryBounds.get_y(), strip.get_y()) << "in the strip, where the box was";
    int tries = 0;
    window().setTryAction([&] { ++tries; });
    Input::click(window().tryButton());
    EXPECT_EQ(tries, 1);
}

TEST_F(MainWindowTest, TheCloseButtonAsksTheWorkflowAndTheWindowStays)
{
    int asked = 0;
    window().setCloseAction([&] { ++asked; });
    // Closing is a request here: the action is told about it, and the window stays until something
    // else closes it.
    window().close();
    runFrames(window());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window().get_visible());

    window().openLinkSheet(*URL::fromString(privacy), "Privacy Policy");
    window().close();
    EXPECT_EQ(asked, 1) << "not while a sheet is up";
    EXPECT_TRUE(window().get_visible());
}

TEST_F(MainWindowTest, TheWindowIsMovedByDraggingItsBackground)
{
    // The content lies in a window handle: a drag on the background moves the window.
    Gtk::Widget* widget = &window().backImageView();
    // The handle may sit at any height above the picture, so the whole chain of parents is
    // searched up to the top.
    bool inHandle = false;
    for (; widget != nullptr; widget = widget->get_parent())
        inHandle = inHandle || dynamic_cast<Gtk::WindowHandle*>(widget) != nullptr;
    EXPECT_TRUE(inHandle);
    // A widget that cannot be a target is skipped when the pointer is matched to a widget, so the
    // press goes to what lies behind it.
    EXPECT_FALSE(window().backImageView().get_can_target()) << "the picture leaves the drag to the handle";
    // No title bar of its own: the top of the window is the white content and the picture.
    EXPECT_EQ(boundsInWindow(window().welcomeFace()).get_y(), 0);
}

TEST_F(MainWindowTest, EveryControlHasAnAccessibleRoleAndName)
{
    Gtk::Widget* install = findAccessible(content(), GTK_ACCESSIBLE_ROLE_BUTTON, "Install");
    EXPECT_EQ(install, &window().installButton());
    EXPECT_TRUE(hasAccessibleRole(window().messageTextView(), GTK_ACCESSIBLE_ROLE_LABEL));
    EXPECT_TRUE(hasAccessibleProperty(window().menuButton(), GTK_ACCESSIBLE_PROPERTY_LABEL, "Main Menu"));

    window().showProgressPanel();
    window().showProgressBox();
    // A value with a fraction shows that the accessible value is not rounded, neither as a number
    // nor in its text.
    window().setProgressValue(42.5);
    window().startSpotAnimation();
    runFrames(window());
    PIProgressView& bar = window().progressBar();
    EXPECT_TRUE(hasAccessibleRole(bar, GTK_ACCESSIBLE_ROLE_PROGRESS_BAR));
    EXPECT_TRUE(hasAccessibleValue(bar, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, 42.5));
    EXPECT_TRUE(hasAccessibleValue(bar, GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 100));
    EXPECT_TRUE(hasAccessibleProperty(bar, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, "42.5%"));
    // The check returns null when the relation matches and otherwise a newly allocated description
    // of the difference, which the caller frees. Freeing null is allowed, so both outcomes share
    // the call below. The closing nullptr ends the list of labelling widgets.
    char* labelledBy =
        gtk_test_accessible_check_relation(GTK_ACCESSIBLE(bar.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                           window().downloadLabell().gobj(), nullptr);
    EXPECT_EQ(labelledBy, nullptr) << "the bar is named by the stage text: " << (labelledBy ? labelledBy : "");
    g_free(labelledBy);
    PISpotAnimationView& spots = window().spotAnimationView();
    EXPECT_TRUE(hasAccessibleRole(spots, GTK_ACCESSIBLE_ROLE_IMG));
    EXPECT_TRUE(hasAccessibleProperty(spots, GTK_ACCESSIBLE_PROPERTY_LABEL, "Please wait"));
    EXPECT_TRUE(gtk_test_accessible_has_state(GTK_ACCESSIBLE(spots.gobj()), GTK_ACCESSIBLE_STATE_BUSY));
    window().stopSpotAnimation();

    window().setTryButtonTitle("Launch");
    window().showTryButton();
    runFrames(window());
    EXPECT_EQ(findAccessible(content(), GTK_ACCESSIBLE_ROLE_BUTTON, "Launch"), &window().tryButton());
}

TEST_F(MainWindowTest, TabGoesThroughTheControlsInReadingOrderAndReturnPressesInstall)
{
    int installs = 0;
    window().setInstallAction([&] { ++installs; });
    EXPECT_EQ(window().get_focus(), &window().installButton()) << "the window opens with Install focused";

    const std::vector<PITextLink*> links = window().agreementLinks();
    ASSERT_EQ(links.size(), 2u);
    Input::key(XK_Tab);
    EXPECT_EQ(window().get_focus(), links[0]) << "then the privacy policy link";
    Input::key(XK_Tab);
    EXPECT_EQ(window().get_focus(), links[1]) << "then the licence link";
    Input::key(XK_Tab);
    ASSERT_NE(window().get_focus(), nullptr);
    // The focus goes to a widget inside the menu button, not to the menu button itself, so
    // ancestry is checked instead of equality.
    EXPECT_TRUE(window().get_focus()->is_ancestor(window().menuButton())) << "then the title bar's menu";
    Input::key(XK_Tab);
    EXPECT_EQ(window().get_focus(), &window().installButton()) << "and round again";

    // The second stop is the licence link: Return opens it, and the keyboard comes back.
    Input::key(XK_Tab);
    // Focus is on Install again at this point, so two Tabs lead to the second link.
    Input::key(XK_Tab);
    Input::key(XK_Return);
    ASSERT_NE(shownLinkSheet(), nullptr);
    EXPECT_TRUE(hasAccessibleProperty(*window().linkSheet(), GTK_ACCESSIBLE_PROPERTY_LABEL, "EULA"));
    Input::key(XK_Return); // OK
    EXPECT_EQ(window().linkSheet(), nullptr);
    // The focus returns to the link that opened the sheet, not to Install, so a keyboard user goes
    // on from the same place.
    EXPECT_EQ(window().get_focus(), links[1]) << "the keyboard is back where it was";

    window().installButton().grab_focus();
    Gtk::Widget* install = findAccessible(content(), GTK_ACCESSIBLE_ROLE_BUTTON, "Install");
    ASSERT_EQ(install, &window().installButton());
    // Return and the space bar each press the button once, taking the count from 0 to 1 and then
    // to 2.
    Input::key(XK_Return);
    EXPECT_EQ(installs, 1);
    Input::key(XK_space);
    EXPECT_EQ(installs, 2);
}
