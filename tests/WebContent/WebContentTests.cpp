/*
 * Checks what attachWebContent() puts into the main window: the web view in the promotional area,
 * the page in the link sheet and the carousel on the welcome face. Each test makes a bundle with
 * the simulator's address, attaches it and uses dynamic_cast to learn which kind of widget took a
 * place. Positions and sizes are measured in the window after frames have run, so that layout is
 * done. When the sandbox helper fails, the two web views give way to placeholders while the
 * carousel still comes up.
 */
#include "ProductInstaller/Gtk/Carousel/PICarouselView.h"
#include "ProductInstaller/Gtk/PILinkSheet.h"
#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/PIWebContent.h"
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"
#include "ProductInstaller/Gtk/WebContent/PIWebWindow.h"
#include "ProductInstaller/Gtk/WebContent/WebKitSandbox.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "tests/Gtk/WindowFixture.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/WebContent/WebKitTestSupport.h"

namespace {

// The main window with the web content attached, from a bundle whose banner address is the
// simulator's promotional page.
class WindowWebContent : public MainWindowTest {
protected:
    // With 0 pictures nothing is written to Carousel, and the window keeps its background picture.
    // With 3 the files are 0.png, 1.png and 2.png, each 640 by 460, the size the carousel is
    // expected to have.
    Bundle bundleWithCarousel(int pictures)
    {
        Bundle bundle = makeTestBundle(folder / "Installer.app", {{"BannerJumpURL", promotionPageURL()}});
        for (int i = 0; i < pictures; ++i) {
            writePicture(bundle.resourcesPath() / "Carousel" / (std::to_string(i) + ".png"), 640, 460, 0x3366AA);
        }
        return bundle;
    }

    TemporaryDirectory folder;
};

TEST_F(WindowWebContent, ThePromotionalPageIsToldWhenTheProgressFaceComesUp)
{
    attachWebContent(window(), bundleWithCarousel(0));
    auto* promotion = dynamic_cast<PIWebView*>(&window().promotionalView());
    ASSERT_NE(promotion, nullptr) << "the promotional area shows the web view";
    EXPECT_TRUE(runUntilWebKit([&] { return promotion->hasLoaded(); }));
    EXPECT_FALSE(promotion->isPlaying()) << "the welcome face is up";

    // The page has already loaded, so play starts within this call and can be checked without
    // running the main loop.
    window().showProgressPanel();
    EXPECT_TRUE(promotion->isPlaying());
    std::vector<nlohmann::json> shown;
    // Each pass reads the page's messages from the beginning again, so the list is emptied first.
    EXPECT_TRUE(runUntilWebKit([&] {
        shown.clear();
        for (const auto& received : receivedByPage(promotion->webView())) {
            if (received.value("action", "") == BridgeVocabulary::VR_APP_SHOW_CONTENT) {
                shown.push_back(received);
            }
        }
        return shown.size() == 1;
    }));
    runFrames(window());
    Gdk::Rectangle area = boundsInWindow(*promotion);
    EXPECT_EQ(area.get_width(), 640);
    EXPECT_EQ(area.get_height(), 360);
    // The reporter must name the same user agent as the web views do.
    EXPECT_EQ(PIGoogleReporter::shared().userAgent(), PIWebKitView::defaultUserAgent());
}

class LargeTextWebContent : public LargeTextWindowTest {
protected:
    TemporaryDirectory folder;
};

TEST_F(LargeTextWebContent, ThePromotionalAreaGrowsWithTheTextAndItsPageFitsAsAtTheNormalScale)
{
    attachWebContent(window(), makeTestBundle(folder / "Installer.app", {{"BannerJumpURL", promotionPageURL()}}));
    auto* promotion = dynamic_cast<PIWebView*>(&window().promotionalView());
    ASSERT_NE(promotion, nullptr);
    window().showProgressPanel();
    // Play needs both the progress face and a loaded page, so this wait covers the load as well.
    ASSERT_TRUE(runUntilWebKit([&] { return promotion->isPlaying(); })) << "the page did not load";
    runFrames(window());
    Gdk::Rectangle area = boundsInWindow(*promotion);
    // This is one and a half times 640 by 360: the area grows with the text, while the page, drawn
    // at that same scale, still counts 640 by 360 of its own units.
    EXPECT_EQ(area.get_width(), 960);
    EXPECT_EQ(area.get_height(), 540);
    EXPECT_EQ(boundsInWindow(window().progressPanel()).get_y(), 540) << "directly above the strip";

    // WebKit shows the page at the desktop's text scale: in the larger area it lays the page
    // out in the 640 × 360 it was made for, and every part of it lies inside.
    EXPECT_EQ(pageValue(promotion->webView(), "innerWidth"), 640);
    EXPECT_EQ(pageValue(promotion->webView(), "innerHeight"), 360);
    // Collects each element whose box crosses an edge of the view, leaving out those without a
    // width. The id or tag name is returned so that a failure tells which element is cut off.
    const nlohmann::json outside = pageValue(promotion->webView(), R"(
        Array.from(document.querySelectorAll("body *")).filter(function (element) {
            var box = element.getBoundingClientRect();
            return box.width > 0 && (box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight);
        }).map(function (element) { return element.id || element.tagName; }))");
    EXPECT_EQ(outside, nlohmann::json::array()) << "cut off: " << outside.dump();
    // An element that is not displayed has no width and would slip through the filter above, so
    // the button's height is checked separately.
    EXPECT_EQ(pageValue(promotion->webView(), "document.getElementById('product').getBoundingClientRect().height > 0"),
              true)
        << "the page's button is there";
}

TEST_F(WindowWebContent, TheLinkSheetShowsTheLinkedPageInAWebView)
{
    attachWebContent(window(), bundleWithCarousel(0));
    window().openLinkSheet(*URL::fromString(servicesSimulator().baseURL() + "pages/agreement"), "EULA");
    ASSERT_NE(window().linkSheet(), nullptr);
    PILinkSheet& sheet = *window().linkSheet();
    auto* page = dynamic_cast<PIWebWindow*>(&sheet.page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(runUntilWebKit([&] { return pageValue(page->webView(), "document.title") == "Demo agreement"; }));
    runFrames(window());
    const Gdk::Rectangle panel = boundsInWindow(sheet);
    const Gdk::Rectangle frame = boundsInWindow(*page);
    // x 16, y 47 from the bottom left, 608 × 132.
    EXPECT_EQ(frame.get_x() - panel.get_x(), 16);
    // Window coordinates run downwards from the top, so the distance from the bottom is the
    // sheet's lower edge less the page's lower edge.
    EXPECT_EQ(panel.get_y() + panel.get_height() - (frame.get_y() + frame.get_height()), 47);
    EXPECT_EQ(frame.get_width(), 608);
    EXPECT_EQ(frame.get_height(), 132);
}

TEST_F(WindowWebContent, TheCarouselIsTheWelcomePictureOnlyWhenTheBundleHasCarouselPictures)
{
    Gtk::Widget* background = &window().backImageView();
    attachWebContent(window(), bundleWithCarousel(0));
    EXPECT_EQ(&window().backImageView(), background) << "no pictures: the background picture stays";

    // The window is opened afresh, so that the second attachment does not build on the first.
    open(configuration());
    attachWebContent(window(), bundleWithCarousel(3));
    auto* carousel = dynamic_cast<PICarouselView*>(&window().backImageView());
    ASSERT_NE(carousel, nullptr);
    EXPECT_EQ(carousel->imageViews().size(), 3u);
    EXPECT_TRUE(carousel->isAllowedCarousel()) << "the pictures advance on their own";
    EXPECT_EQ(carousel->latticeView().selectedColor(), colorWithRGB(primaryBlue)) << "dots that show on light pictures";
    EXPECT_EQ(carousel->latticeView().normalColor(), colorWithRGB(primaryBlue, 0.3));
    runFrames(window());
    EXPECT_EQ(boundsInWindow(*carousel).get_width(), 640);
    EXPECT_EQ(boundsInWindow(*carousel).get_height(), 460);
}

TEST_F(WindowWebContent, WithoutWebViewsTheWindowKeepsItsPlaceholders)
{
    // With this variable set WebKit would run without its sandbox and the failing helper below
    // would not matter, so it is unset for the length of the test.
    ScopedEnvironment unsandboxed("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", std::nullopt);
    // This script does nothing but exit with 1, so the sandbox check must fail; mode 0755 lets it
    // be run.
    writeFile(folder / "bwrap", "#!/bin/sh\nexit 1\n", 0755);
    WebKitSandboxTesting::setBubblewrap(folder / "bwrap");
    // Remembered before attaching, to show afterwards that the very same widget is still in place.
    Gtk::Widget* placeholder = &window().promotionalView();
    attachWebContent(window(), bundleWithCarousel(3));
    // Comes before the first ASSERT, which could leave the test early with the failing helper
    // still set. The link sheet opened after the reset shows a placeholder all the same, so the
    // choice was made while attaching.
    WebKitSandboxTesting::reset();

    EXPECT_EQ(&window().promotionalView(), placeholder);
    window().showProgressPanel();
    window().openLinkSheet(*URL::fromString(servicesSimulator().baseURL() + "pages/agreement"), "EULA");
    ASSERT_NE(window().linkSheet(), nullptr);
    EXPECT_EQ(dynamic_cast<PIWebWindow*>(&window().linkSheet()->page()), nullptr) << "the address placeholder";
    EXPECT_NE(dynamic_cast<PICarouselView*>(&window().backImageView()), nullptr) << "the carousel needs no web view";
}

} // namespace
