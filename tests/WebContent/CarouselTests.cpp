/*
 * Drives the picture carousel in a window of its own with simulated pointer input and a clock the
 * tests move forward. The fixture writes a bundle with coloured pictures, builds the carousel from
 * it, and `layout` reports which pictures are shown and where. With that the tests follow a slide
 * from start to end, whether it was begun by a dot, by the timer or by a direct call. Timing runs
 * through most of them: a slide takes 0.8 s and the timer fires every 5 s. Cropping, loading
 * order, clicks and the row of dots are checked as well, partly without a window.
 */
#include "ProductInstaller/Gtk/Carousel/PICarouselView.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/WebContent/WebKitTestSupport.h"

#include <gtk/gtk.h>

namespace {

using Event = std::map<std::string, std::string>;
using Rectangle = PICarouselView::Rectangle;

// Where each picture view that is shown stands: its index and its left edge.
using Layout = std::vector<std::pair<long, int>>;

// Red sits in the highest byte, then green, then blue, which is how the order test packs the
// pixels it reads back. The colours repeat after four pictures.
constexpr unsigned pictureColors[] = {0xCC2200, 0x22AA44, 0x2244CC, 0xDDAA00};

class Carousel : public WebKitTest {
protected:
    // A bundle whose Carousel folder holds `count` pictures of 1280 × 720.
    void writeBundle(int count, int width = 1280, int height = 720)
    {
        bundle = makeTestBundle(folder / "Installer.app", {{"BannerJumpURL", "https://example.com/banner"}});
        for (int i = 0; i < count; ++i) {
            writePicture(bundle.resourcesPath() / "Carousel" / ("Picture" + std::to_string(i) + ".png"), width, height,
                         pictureColors[i % 4]);
        }
    }

    PICarouselView& showCarousel(int count)
    {
        // The bundle has to be complete before the carousel is built, because the constructor
        // loads the pictures.
        writeBundle(count);
        window = std::make_unique<Gtk::Window>();
        carousel = std::make_unique<PICarouselView>(640, 360, bundle);
        window->set_child(*carousel);
        present(*window);
        return *carousel;
    }

    Layout layout()
    {
        // Lets pending frames run first, so that the positions are those of the current moment and
        // not of an earlier one.
        runFrames(*carousel);
        Layout shown;
        for (std::size_t i = 0; i < carousel->imageViews().size(); ++i) {
            PIImageView& view = *carousel->imageViews()[i];
            // Pictures that are not on display have no place in the carousel, so the parent tells
            // which ones count.
            if (view.get_parent() == carousel.get()) {
                graphene_rect_t bounds;
                EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(view.gobj()), GTK_WIDGET(carousel->gobj()), &bounds));
                EXPECT_FLOAT_EQ(bounds.size.width, 640);
                shown.emplace_back(static_cast<long>(i), static_cast<int>(bounds.origin.x));
            }
        }
        // Sorting by the left edge makes the result read as the screen does, from left to right.
        // Halfway through a slide from picture 0 to picture 2 it is {{0, -320}, {2, 320}}.
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return shown;
    }

    // Points at a dot of the row, as the user does.
    void pointAtDot(int index)
    {
        PILatticeView& lattice = carousel->latticeView();
        graphene_rect_t bounds;
        // A failed fatal check leaves only this helper, not the test that called it. The test
        // would go on with the pointer where it was.
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(lattice.shaperViews().at(index)->gobj()),
                                              GTK_WIDGET(carousel->gobj()), &bounds));
        // Four points in from the corner is the middle of a dot 8 points wide.
        Input::moveTo(*carousel, bounds.origin.x + 4, bounds.origin.y + 4);
    }

    // Presses and releases the mouse button at a point of the carousel, as the user does.
    void clickAt(double x, double y)
    {
        // The press carries no position of its own, so the pointer has to be in place first.
        Input::moveTo(*carousel, x, y);
        Input::pressButton();
        Input::releaseButton();
    }

    // Members are destroyed from the last to the first: the carousel goes before its window, and
    // the folder with the files goes after everything that was built from it.
    TemporaryDirectory folder;
    Bundle bundle;
    HitRecorder hits;
    BrowserRecorder browser;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<PICarouselView> carousel;
};

TEST(CarouselCrop, KeepsTheCentreOfAPictureOfAnotherShape)
{
    struct Case {
        int width, height, pictureWidth, pictureHeight;
        Rectangle source;
    };
    // The part kept has the shape 640 : 360. For 800 × 600 the height is 800 · 360 / 640 = 450,
    // with (600 − 450) / 2 = 75 rows cut above. For 1000 × 400 the width is 400 · 640 / 360, cut
    // to 711, and 144 columns go on the left. For 360 × 640 the height 202.5 becomes 202, and (640
    // − 202) / 2 = 219.
    const Case cases[] = {
        {640, 360, 800, 600, {0, 75, 800, 450}},   // too high: the full width, the middle 450 rows
        {640, 360, 1000, 400, {144, 0, 711, 400}}, // too wide: the full height, the middle 711 columns
        {640, 360, 360, 640, {0, 219, 360, 202}},  // portrait
        {640, 360, 1280, 720, {0, 0, 1280, 720}},  // the carousel's shape: all of it
    };
    for (const auto& [width, height, pictureWidth, pictureHeight, source] : cases) {
        const Rectangle found = PICarouselView::sourceRectangle(width, height, pictureWidth, pictureHeight);
        EXPECT_EQ(found, source) << pictureWidth << " x " << pictureHeight << ": " << found.x << "," << found.y << " "
                                 << found.width << " x " << found.height;
    }
}

TEST_F(Carousel, ACroppedPictureIsTheMiddleDrawnAtTheCarouselsSize)
{
    // 800 × 600: a red band of 75 rows at the top and at the bottom, green between.
    auto picture = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, false, 8, 800, 600);
    picture->fill(0xff0000ff);
    // A sub-pixbuf shares the pixels of its parent, so filling it paints the green area into
    // `picture` itself.
    Gdk::Pixbuf::create_subpixbuf(picture, 0, 75, 800, 450)->fill(0x00ff00ff);

    auto cropped = PICarouselView::resizeImage(picture, 640, 360);
    ASSERT_EQ(cropped->get_width(), 640);
    ASSERT_EQ(cropped->get_height(), 360);
    EXPECT_FALSE(cropped->get_has_alpha());
    // The four corners and the centre. A crop that is off by some rows, or a picture squeezed
    // without cropping, would bring red to a corner.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {639, 0}, {0, 359}, {639, 359}, {320, 180}}) {
        // Rows may be padded in memory, so the offset of a row comes from the rowstride and not
        // from the width.
        const guint8* pixel = cropped->get_pixels() + y * cropped->get_rowstride() + x * cropped->get_n_channels();
        EXPECT_EQ(pixel[0], 0) << x << "," << y << ": no red band is left";
        EXPECT_EQ(pixel[1], 255) << x << "," << y;
    }

    // Makes the bundle without pictures, so that just the three below are loaded.
    writeBundle(0);
    writePicture(bundle.resourcesPath() / "Carousel" / "a.png", 800, 600, 0x336699);
    writePicture(bundle.resourcesPath() / "Carousel" / "b.png", 1280, 720, 0x336699);
    // 660 / 360 is 1.83 and 640 / 360 is 1.78, a difference of about 0.06. This picture therefore
    // keeps its 660 points, while 800 / 600 = 1.33 is far enough away to be cropped.
    writePicture(bundle.resourcesPath() / "Carousel" / "c.png", 660, 360, 0x336699); // within 0.1 of the shape
    PICarouselView view(640, 360, bundle);
    ASSERT_EQ(view.imageViews().size(), 3u);
    std::vector<int> widths;
    for (const auto& imageView : view.imageViews()) {
        widths.push_back(imageView->get_paintable()->get_intrinsic_width());
    }
    // The folder may list its files in any order, so the widths are sorted before they are
    // compared.
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<int>{640, 660, 1280})) << "only the 800 × 600 picture is cropped";
}

TEST_F(Carousel, PicturesComeInTheFoldersOrderAndWhatIsNoPictureIsSkipped)
{
    writeBundle(3);
    const auto pictures = bundle.resourcesPath() / "Carousel";
    writeFile(pictures / "notes.txt", "no picture");
    // This file and the folder below carry a picture's extension without being one. Loading must
    // skip both and not stop at them.
    writeFile(pictures / "empty.png", "");
    std::filesystem::create_directories(pictures / "folder.png");
    std::vector<unsigned> listed;
    // The order in which a directory is listed is not fixed by the standard, so the expected order
    // is read from the folder itself instead of being assumed to follow the names.
    for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
        const std::string name = entry.path().filename();
        if (name.rfind("Picture", 0) == 0) {
            // "Picture" has seven letters, so `name[7]` is the digit that `writeBundle` put into
            // the name, and with it the index of the colour.
            listed.push_back(pictureColors[name[7] - '0']);
        }
    }
    const auto loaded = PICarouselView::picturesIn(pictures);
    ASSERT_EQ(loaded.size(), 3u);
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        const guint8* pixel = loaded[i]->get_pixels();
        EXPECT_EQ((pixel[0] << 16) | (pixel[1] << 8) | pixel[2], listed[i]) << i;
    }
}

TEST_F(Carousel, ThreePicturesGetThreeDotsCentredAboveTheBottomEdge)
{
    showCarousel(3);
    PILatticeView& lattice = carousel->latticeView();
    EXPECT_TRUE(lattice.get_visible());
    ASSERT_EQ(lattice.shaperViews().size(), 3u);
    // A dot of 8 and a gap of 10 make the step of 18 from one dot to the next. The upper edge is
    // at 360 − 5 − 8 = 347, which leaves 5 points below the dots.
    const float expectedX[] = {288, 306, 324};
    for (std::size_t i = 0; i < 3; ++i) {
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(lattice.shaperViews()[i]->gobj()),
                                              GTK_WIDGET(carousel->gobj()), &bounds));
        EXPECT_FLOAT_EQ(bounds.origin.x, expectedX[i]) << i;
        EXPECT_FLOAT_EQ(bounds.origin.y, 360 - 5 - 8) << i;
        EXPECT_FLOAT_EQ(bounds.size.width, 8);
        EXPECT_FLOAT_EQ(bounds.size.height, 8);
    }
    EXPECT_EQ(lattice.shaperViews()[0]->fillColor(), Gdk::RGBA(1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(lattice.shaperViews()[1]->fillColor(), Gdk::RGBA(1.0, 1.0, 1.0, 0.3));
    EXPECT_EQ(layout(), (Layout{{0, 0}}));
}

TEST_F(Carousel, OnePictureIsShownWithoutDotsAndNoPictureShowsNothing)
{
    showCarousel(1);
    EXPECT_EQ(layout(), (Layout{{0, 0}}));
    EXPECT_FALSE(carousel->latticeView().get_visible());
    // With a single picture there is nowhere to slide to, so neither call may start an animation.
    carousel->jump(0);
    carousel->next();
    EXPECT_FALSE(carousel->isAnimating());

    // The carousel must also cope with losing its pictures while it is on screen. Starting it
    // afterwards sets no timer.
    carousel->reloadImageviews({});
    EXPECT_TRUE(carousel->imageViews().empty());
    EXPECT_FALSE(carousel->latticeView().get_visible());
    carousel->start();
    EXPECT_FALSE(carousel->isAllowedCarousel());
    EXPECT_FALSE(carousel->hasTimer());

    // The window has to let go of the old carousel before the assignment below destroys it.
    window->unset_child();
    carousel = std::make_unique<PICarouselView>(640, 360, makeTestBundle(folder / "Bare.app", {}));
    EXPECT_TRUE(carousel->imageViews().empty()) << "no Carousel folder";
    EXPECT_FALSE(carousel->latticeView().get_visible());
}

TEST_F(Carousel, PointingAtTheThirdDotSlidesItInFromTheRight)
{
    showCarousel(3);
    Input::focus(*window);
    pointAtDot(2);
    EXPECT_EQ(carousel->latticeView().selectedIndex(), 2) << "hovering selects, no click needed";
    EXPECT_EQ(carousel->latticeView().shaperViews()[2]->fillColor(), Gdk::RGBA(1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(carousel->latticeView().shaperViews()[0]->fillColor(), Gdk::RGBA(1.0, 1.0, 1.0, 0.3));
    ASSERT_TRUE(carousel->isAnimating());
    // The new picture starts just outside the right edge, at 640, while the old one still fills
    // the carousel.
    EXPECT_EQ(layout(), (Layout{{0, 0}, {2, 640}}));

    advanceClock(0.4);
    // After 0.4 of 0.8 s both pictures have moved by half the width: from 0 to -320 and from 640
    // to 320.
    EXPECT_EQ(layout(), (Layout{{0, -320}, {2, 320}}));
    advanceClock(0.4);
    EXPECT_FALSE(carousel->isAnimating());
    EXPECT_EQ(carousel->currentIndex(), 2);
    EXPECT_EQ(layout(), (Layout{{2, 0}}));
}

TEST_F(Carousel, PointingAtTheFirstDotDuringASlideSlidesBackWhenItEnds)
{
    showCarousel(3);
    Input::focus(*window);
    pointAtDot(2);
    advanceClock(0.3);
    pointAtDot(0);
    // The dot changes at once, although the slide to the third picture is still running.
    EXPECT_EQ(carousel->latticeView().selectedIndex(), 0);
    // 0.6 s into the slide. `currentIndex` changes only when a slide ends, so it still names the
    // first picture.
    advanceClock(0.3);
    EXPECT_EQ(carousel->currentIndex(), 0) << "the running slide goes on";
    // At 0.8 s the first slide ends and the remembered wish starts the next one in the same step.
    // A lower index comes in from the left, so picture 0 stands at -640.
    advanceClock(0.2);
    EXPECT_EQ(carousel->currentIndex(), 2);
    ASSERT_TRUE(carousel->isAnimating()) << "and then slides back";
    EXPECT_EQ(layout(), (Layout{{0, -640}, {2, 0}})) << "the first picture comes in from the left";
    advanceClock(0.8);
    EXPECT_EQ(carousel->currentIndex(), 0);
    EXPECT_EQ(layout(), (Layout{{0, 0}}));
}

TEST_F(Carousel, AutomaticAdvanceWrapsToTheFirstPictureFromTheRightAndPausesUnderThePointer)
{
    showCarousel(3);
    // A pointer resting on the carousel would hold the timer back, so it is moved off before the
    // start.
    Input::moveAway();
    carousel->start();
    EXPECT_TRUE(carousel->hasTimer());
    advanceClock(4.9);
    EXPECT_FALSE(carousel->isAnimating());
    advanceClock(0.1);
    EXPECT_TRUE(carousel->isAnimating());
    EXPECT_EQ(layout(), (Layout{{0, 0}, {1, 640}}));
    EXPECT_EQ(carousel->latticeView().selectedIndex(), 0) << "the dot follows 0.4 s later";
    advanceClock(0.4);
    EXPECT_EQ(carousel->latticeView().selectedIndex(), 1);
    advanceClock(0.4);
    EXPECT_EQ(carousel->currentIndex(), 1);

    // The 5 s are counted from tick to tick, not from the end of a slide. The first slide took 0.8
    // s of them, so 4.2 s are left until the tick at 10 s, and the same holds for the one at 15 s.
    advanceClock(4.2);
    advanceClock(0.8);
    EXPECT_EQ(carousel->currentIndex(), 2);
    advanceClock(4.2);
    ASSERT_TRUE(carousel->isAnimating());
    // The timer differs from `next()` here: `next()` brings the first picture in from the left
    // after the last one.
    EXPECT_EQ(layout(), (Layout{{2, 0}, {0, 640}})) << "after the third comes the first, from the right";
    advanceClock(0.8);
    EXPECT_EQ(carousel->currentIndex(), 0);

    Input::moveTo(*carousel, 320, 180);
    EXPECT_FALSE(carousel->hasTimer()) << "the pictures stand still under the pointer";
    advanceClock(10);
    EXPECT_EQ(carousel->currentIndex(), 0);
    Input::moveAway();
    EXPECT_TRUE(carousel->hasTimer());
    // The wait begins anew when the pointer leaves: a full 5 s until the tick, then 0.8 s for the
    // slide.
    advanceClock(5);
    advanceClock(0.8);
    EXPECT_EQ(carousel->currentIndex(), 1);

    carousel->stop();
    EXPECT_FALSE(carousel->hasTimer());
    advanceClock(20);
    EXPECT_EQ(carousel->currentIndex(), 1);
    // Entering and leaving restarts the timer only for a carousel that is running. After `stop()`
    // it must stay off.
    Input::moveTo(*carousel, 320, 180);
    Input::moveAway();
    EXPECT_FALSE(carousel->hasTimer()) << "leaving starts no timer once stopped";
}

TEST_F(Carousel, NextAndPreviousWrapAround)
{
    showCarousel(3);
    struct Step {
        void (PICarouselView::*move)();
        long index;
        Layout sliding;
    };
    // The steps build on each other, going 0, 2, 0, 1, 0, so their order matters. The direction
    // follows from comparing the indices, even when wrapping: a higher index comes from the right,
    // a lower one from the left.
    const Step steps[] = {
        {&PICarouselView::previous, 2, {{0, 0}, {2, 640}}}, // from the first to the last: from the right
        {&PICarouselView::next, 0, {{0, -640}, {2, 0}}},    // from the last to the first: from the left
        {&PICarouselView::next, 1, {{0, 0}, {1, 640}}},
        {&PICarouselView::previous, 0, {{0, -640}, {1, 0}}},
    };
    for (const auto& [move, index, sliding] : steps) {
        (carousel.get()->*move)();
        // Checked before the second call, while the slide has just begun. That second call must
        // not be remembered: otherwise another slide would follow and the final index would differ
        // from the table.
        EXPECT_EQ(layout(), sliding) << index;
        (carousel.get()->*move)();
        advanceClock(0.8);
        EXPECT_EQ(carousel->currentIndex(), index) << "a move during a slide is dropped";
    }
}

TEST_F(Carousel, AClickOpensTheBannerOnceExceptInTheTopStripOrAfterADrag)
{
    showCarousel(3);
    clickAt(320, 10);
    // A click at exactly 30 still belongs to the strip that opens nothing.
    clickAt(320, 30);
    EXPECT_TRUE(browser.opened.empty()) << "the top 30 points open nothing";
    EXPECT_TRUE(hits.events("Banner_Link").empty());

    clickAt(320, 200);
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://example.com/banner"}));
    EXPECT_EQ(hits.events("Banner_Link"), (std::vector<Event>{{{"ec", "Banner_Link"}}}));

    Input::moveTo(*carousel, 300, 200);
    // Taken before the button goes down, so that the later comparison covers the whole drag.
    const auto before = windowPosition(*window);
    Input::pressButton();
    Input::moveTo(*carousel, 310, 220);
    EXPECT_TRUE(carousel->isMouseDragging());
    Input::releaseButton();
    // Gives the window time to move, and a wrongly opened page time to show up, before both are
    // checked.
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(browser.opened.size(), 1u) << "a drag opens nothing";
    const auto after = windowPosition(*window);
    EXPECT_NE(after, before) << "dragging on a picture moves the window";

    // The drag must not linger: a plain click right after it counts as a click again.
    clickAt(320, 200);
    EXPECT_EQ(browser.opened.size(), 2u) << "the next click opens it again";
    EXPECT_EQ(hits.events("Banner_Link").size(), 2u);
}

TEST_F(Carousel, DotColoursCanBeChangedAndOnlyExistingDotsAreSelected)
{
    PILatticeView lattice;
    EXPECT_EQ(lattice.count(), 3);
    // `count()` starts at 3, but the dots themselves are made only by `setCount`.
    EXPECT_TRUE(lattice.shaperViews().empty()) << "no dot before a count is set";
    lattice.setCount(4);
    const Gdk::RGBA red(1, 0, 0, 1);
    const Gdk::RGBA gray(0.5, 0.5, 0.5, 0.5);
    // The dots already exist at this point, so changing a colour has to repaint them and not only
    // affect later ones.
    lattice.setSelectedColor(red);
    lattice.setNormalColor(gray);
    // Four dots have the indices 0 to 3. The valid 2 comes first, so that a wrongly accepted -1, 4
    // or 9 would show as a changed selection. The value 4 is the first one past the end.
    for (long index : {2L, -1L, 4L, 9L}) {
        lattice.setSelectedIndex(index);
    }
    EXPECT_EQ(lattice.selectedIndex(), 2);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lattice.shaperViews()[i]->fillColor(), i == 2 ? red : gray) << i;
    }
}

} // namespace
