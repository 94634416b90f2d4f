/*
 * Checks the colour helpers and three custom widgets (button, progress bar, waiting dots) by what
 * they draw and what they report. The widgets are put into a real window, driven with pointer and
 * key input, and read back as pixels through a fresh Rendering. Animations move with advanceClock,
 * so a test can stop at an exact point of one, while runFor lets the main loop run for layout and
 * drawing. The button tests share ButtonFixture, which ties together the window, the button, its
 * target and a count of presses; ButtonTest resets the pointer afterwards.
 */
#include "ProductInstaller/Gtk/Widgets/PIButton.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PIProgressView.h"
#include "ProductInstaller/Gtk/Widgets/PISpotAnimationView.h"
#include "tests/Gtk/GtkTestSupport.h"

#include <X11/keysym.h>
#include <gtkmm/box.h>

// Each channel is a byte divided by 255: 0x4B is 75, so its share is 75/255, about 0.294.
TEST(Colors, ComeFromTheLowTwentyFourBits)
{
    struct Case {
        std::uint32_t value;
        double alpha;
        double red, green, blue;
    };
    // The top byte must not be taken for an alpha: 0xFF000000 is opaque black through the default
    // alpha, and 0x1FF0000 is plain red.
    const Case cases[] = {
        {0x4B4B4B, 1.0, 75 / 255.0, 75 / 255.0, 75 / 255.0},
        {0x1FF0000, 1.0, 1.0, 0.0, 0.0}, // bit 24 ignored
        {0x007BFF, 1.0, 0.0, 123 / 255.0, 1.0},
        {0xFF000000, 1.0, 0.0, 0.0, 0.0},
        {0x000000, 0.24, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // Cases with alpha 1 go through the call with one argument, so its default opacity is
        // tested along with the channels.
        Gdk::RGBA color = c.alpha == 1.0 ? colorWithRGB(c.value) : colorWithRGB(c.value, c.alpha);
        // GDK keeps colours in single precision.
        EXPECT_FLOAT_EQ(color.get_red(), c.red) << std::hex << c.value;
        EXPECT_FLOAT_EQ(color.get_green(), c.green) << std::hex << c.value;
        EXPECT_FLOAT_EQ(color.get_blue(), c.blue) << std::hex << c.value;
        EXPECT_FLOAT_EQ(color.get_alpha(), c.alpha) << std::hex << c.value;
    }
}

class ProgressViewTest : public GtkTest {};

TEST_F(ProgressViewTest, FillsItsShareOfTheWidthInTheTintColour)
{
    auto& bar = *Gtk::make_managed<PIProgressView>();
    bar.setMinValue(0);
    bar.setMaxValue(100);
    showInWindow(bar, 400, 20); // tall enough for rows clear of the rounded corners
    // Black at 0.24 over white leaves 0.76 of 255, about 194 in each channel.
    const std::uint32_t track = overWhite(colorWithRGB(0x000000, 0.24));

    bar.setDoubleValue(50);
    // The bar glides to a new value, so the whole animation has to pass before the pixels show the
    // final share.
    advanceClock(PIProgressView::valueAnimationDuration);
    Rendering half(bar);
    EXPECT_EQ(half.pixel(10, 10), 0x007BFFu) << hexColor(half.pixel(10, 10));
    // 50 of 0 to 100 fills 200 of the 400 pixels: column 199 is the last one filled and column 200
    // the first of the track.
    EXPECT_EQ(half.pixel(199, 10), 0x007BFFu) << hexColor(half.pixel(199, 10));
    EXPECT_TRUE(nearColor(half.pixel(200, 10), track)) << hexColor(half.pixel(200, 10));
    EXPECT_TRUE(nearColor(half.pixel(390, 10), track)) << hexColor(half.pixel(390, 10));
    EXPECT_TRUE(hasAccessibleValue(bar, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, 50));

    bar.setDoubleValue(0);
    advanceClock(PIProgressView::valueAnimationDuration);
    Rendering empty(bar);
    // Column 4 lies almost at the left end, so even a short remnant of the fill would show here.
    EXPECT_TRUE(nearColor(empty.pixel(4, 10), track)) << hexColor(empty.pixel(4, 10));
}

namespace {

// A button in a window, with an action that counts the presses sent to it.
struct ButtonFixture {
    explicit ButtonFixture(long style)
        : box(*Gtk::make_managed<Gtk::Box>()), button(*Gtk::make_managed<PIButton>(style))
    {
        button.setTitle("Install");
        button.setTarget(target);
        // The action captures the fixture by its address, so a fixture has to stay where it was
        // built. It notes the pressed state at the moment of sending, which cannot be told
        // afterwards.
        button.setAction([this](PIButton& sender) {
            EXPECT_EQ(&sender, &button);
            ++presses;
            pressedWhenSent = sender.isPressed();
        });
        box.append(button);
        box.set_margin(20);
        button.set_size_request(120, 40);
        window = windowWith(box);
        // Gives the window time to be laid out and drawn before a test aims the pointer or reads
        // pixels.
        runFor(std::chrono::milliseconds(20));
    }

    // Fill at the middle of the left half, border at the middle of the left edge.
    std::uint32_t fill() { return Rendering(button).pixel(20, 20); }
    // Like fill(), this renders the button anew at each call, so it shows the state of the moment.
    // Row 20 is half of the height of 40, away from the corners.
    std::uint32_t border() { return Rendering(button).pixel(0, 20); }

    Gtk::Box& box;
    PIButton& button;
    // Holds the widgets that `box` and `button` refer to; both are managed, so the references are
    // good while the window lives.
    std::unique_ptr<Gtk::Window> window;
    // Stands for a receiver; what counts is whether it is alive, not its value.
    std::shared_ptr<const int> target = std::make_shared<const int>(0);
    int presses = 0;
    bool pressedWhenSent = false;
};

} // namespace

class ButtonTest : public GtkTest {
protected:
    // The pointer belongs to the display rather than to a test. A test that ended with the button
    // held or the pointer over the window would pass that on to the next one.
    void TearDown() override
    {
        Input::releaseButton();
        Input::moveAway();
        GtkTest::TearDown();
    }
};

TEST_F(ButtonTest, ShowsTheColoursOfItsStyleAsThePointerComesPressesAndLeaves)
{
    struct Case {
        long style;
        std::uint32_t normalFill, normalBorder, hoverFill, hoverBorder, pressFill, pressBorder;
    };
    const std::uint32_t white = 0xFFFFFF;
    // For style 1 the fills darken in steps of 0.04 black over white: 255, then about 245, then
    // about 235.
    const Case cases[] = {
        // Style 0 has no border: the edge shows the fill.
        {0, primaryBlue, primaryBlue, 0x006BDE, 0x006BDE, 0x005CBE, 0x005CBE},
        {1, white, 0xB2B2B2, overWhite(colorWithRGB(0, 0.04)), 0xABABAB, overWhite(colorWithRGB(0, 0.08)), 0xA4A4A4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        // Done before the window opens, as a new button appearing under the pointer could start
        // out in its hover colours.
        Input::moveAway();
        ButtonFixture fixture(c.style);
        EXPECT_TRUE(nearColor(fixture.fill(), c.normalFill)) << hexColor(fixture.fill());
        EXPECT_TRUE(nearColor(fixture.border(), c.normalBorder)) << hexColor(fixture.border());
        EXPECT_EQ(fixture.button.borderWidth(), c.style == 1 ? 1.0 : 0.0);

        Input::moveTo(fixture.button);
        EXPECT_TRUE(fixture.button.isMouseEnter());
        EXPECT_TRUE(nearColor(fixture.fill(), c.hoverFill)) << hexColor(fixture.fill());
        EXPECT_TRUE(nearColor(fixture.border(), c.hoverBorder)) << hexColor(fixture.border());

        Input::pressButton();
        EXPECT_TRUE(nearColor(fixture.fill(), c.pressFill)) << hexColor(fixture.fill());
        EXPECT_TRUE(nearColor(fixture.border(), c.pressBorder)) << hexColor(fixture.border());

        Input::releaseButton();
        // The pointer is still inside after the release, so the button goes back to the hover
        // colour and not to the normal one.
        EXPECT_TRUE(nearColor(fixture.fill(), c.hoverFill)) << hexColor(fixture.fill());

        Input::moveAway();
        EXPECT_FALSE(fixture.button.isMouseEnter());
        EXPECT_TRUE(nearColor(fixture.fill(), c.normalFill)) << hexColor(fixture.fill());
    }
}

TEST_F(ButtonTest, SendsItsActionOnThePressAndOnlyToALivingTarget)
{
    ButtonFixture fixture(0);
    Input::moveTo(fixture.button);
    Input::pressButton();
    EXPECT_EQ(fixture.presses, 1) << "sent on the press, before the release";
    EXPECT_TRUE(fixture.pressedWhenSent);
    Input::releaseButton();
    EXPECT_EQ(fixture.presses, 1) << "the release sends nothing";

    fixture.button.setTarget({});
    Input::click(fixture.button);
    EXPECT_EQ(fixture.presses, 1) << "no target, nothing sent";

    auto gone = std::make_shared<const int>(0);
    fixture.button.setTarget(gone);
    // Drops the one reference the test holds. The button must therefore keep its target weakly: a
    // strong reference of its own would keep the target alive, and the click would count as a
    // second press.
    gone.reset();
    Input::click(fixture.button);
    EXPECT_EQ(fixture.presses, 1) << "a target that is gone receives nothing";
}

TEST_F(ButtonTest, ADisabledButtonKeepsItsColoursAndSendsNothing)
{
    const std::uint32_t disabled = overWhite(colorWithRGB(0, 0.08));
    for (long style : {0L, 1L}) {
        SCOPED_TRACE("style " + std::to_string(style));
        Input::moveAway();
        ButtonFixture fixture(style);
        fixture.button.setEnabled(false);
        // Without a tracking area the button does not notice the pointer, which is why its fill
        // has to stay the same through the move and the press below.
        EXPECT_FALSE(fixture.button.hasMouseTrackingArea());
        EXPECT_TRUE(nearColor(fixture.fill(), disabled)) << hexColor(fixture.fill());

        Input::moveTo(fixture.button);
        EXPECT_TRUE(nearColor(fixture.fill(), disabled)) << hexColor(fixture.fill());
        Input::pressButton();
        EXPECT_TRUE(nearColor(fixture.fill(), disabled)) << hexColor(fixture.fill());
        Input::releaseButton();
        // The keyboard is a second way to press, so it is tried as well as the pointer.
        Input::focus(*fixture.window);
        fixture.button.grab_focus();
        Input::key(XK_Return);
        EXPECT_EQ(fixture.presses, 0);

        fixture.button.setEnabled(true);
        EXPECT_TRUE(fixture.button.hasMouseTrackingArea());
        // The normal fill is expected, not the hover one, although the pointer was last moved onto
        // the button.
        EXPECT_TRUE(nearColor(fixture.fill(), style == 0 ? primaryBlue : 0xFFFFFF)) << hexColor(fixture.fill());
    }
}

TEST_F(ButtonTest, IsAnAccessibleButtonPressedFromTheKeyboard)
{
    ButtonFixture fixture(0);
    // The padding around the title is there for the looks; the accessible label must come without
    // it, so that the button is found as "Try Again".
    fixture.button.setTitle(" Try Again    ");
    EXPECT_TRUE(hasAccessibleRole(fixture.button, GTK_ACCESSIBLE_ROLE_BUTTON));
    EXPECT_TRUE(hasAccessibleProperty(fixture.button, GTK_ACCESSIBLE_PROPERTY_LABEL, "Try Again"));

    Input::focus(*fixture.window);
    fixture.button.grab_focus();
    for (unsigned long key : {XK_Return, XK_space, XK_KP_Enter})
        Input::key(key);
    // One press for each of the three keys, Return, space and the keypad's Enter.
    EXPECT_EQ(fixture.presses, 3);
}

TEST_F(ButtonTest, ShowsItsAlternateTitleWhilePressed)
{
    ButtonFixture fixture(1);
    // The two titles differ in colour alone, and large solid squares make sure that whole pixels
    // of it show.
    PITextAttributes normal;
    normal.color = colorWithRGB(0x000000);
    normal.fontSize = 30;
    PITextAttributes pressed = normal;
    pressed.color = colorWithRGB(0xFF0000);
    fixture.button.set_size_request(120, 40);
    fixture.button.setAttributedTitle({"■■■", normal});
    fixture.button.setAttributedAlternateTitle({"■■■", pressed});
    runFor(std::chrono::milliseconds(20));
    // Looks along row 20, the middle of the button, for one reddish pixel; the wide tolerance
    // allows for blending at the edges.
    auto hasRed = [&] {
        Rendering shown(fixture.button);
        for (int x = 0; x < shown.width(); ++x)
            if (nearColor(shown.pixel(x, 20), 0xFF0000, 40))
                return true;
        return false;
    };
    EXPECT_FALSE(hasRed());
    Input::moveTo(fixture.button);
    Input::pressButton();
    EXPECT_TRUE(hasRed());
    Input::releaseButton();
    EXPECT_FALSE(hasRed());
}

class SpotAnimationTest : public GtkTest {};

TEST_F(SpotAnimationTest, DotsWaitBelowTheirColumnsAndRiseOneBySecondThenGlideAway)
{
    auto& view = *Gtk::make_managed<PISpotAnimationView>();
    showInWindow(view, 90, 10);
    using Spot = PISpotAnimationView::Spot;
    // The tolerance suits dots at rest; positions in mid-movement are checked on their own with a
    // wider one.
    auto expectSpots = [&](const std::array<Spot, 3>& expected, const char* when) {
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(when) + ", dot " + std::to_string(k + 1));
            EXPECT_NEAR(view.spots()[k].x, expected[k].x, 1e-6);
            EXPECT_NEAR(view.spots()[k].y, expected[k].y, 1e-6);
            EXPECT_NEAR(view.spots()[k].size, expected[k].size, 1e-6);
            EXPECT_NEAR(view.spots()[k].opacity, expected[k].opacity, 1e-6);
        }
    };
    // 10 across, centred in 30-point columns, just below the bottom edge.
    expectSpots({Spot{10, 10, 10, 1}, Spot{40, 10, 10, 1}, Spot{70, 10, 10, 1}}, "at set-up");
    EXPECT_EQ(Rendering(view).pixel(15, 5), 0xFFFFFFu) << "out of sight below the view";

    view.start();
    // Stopping at 0.99 s and then adding 0.01 s pins the first tick to one second after the start.
    advanceClock(0.99);
    expectSpots({Spot{10, 10, 10, 1}, Spot{40, 10, 10, 1}, Spot{70, 10, 10, 1}}, "before the first tick");
    advanceClock(0.01); // the first tick starts the first dot's half-second rise
    advanceClock(0.25);
    // The rise goes from y 10 to y 0, so half of its time should give 5.
    EXPECT_NEAR(view.spots()[0].y, 5, 0.2) << "half way up";
    advanceClock(0.25);
    expectSpots({Spot{10, 0, 10, 1}, Spot{40, 10, 10, 1}, Spot{70, 10, 10, 1}}, "after the first step");
    // A dot is counted once its rise has ended.
    EXPECT_EQ(view.displayCount(), 1);
    EXPECT_TRUE(nearColor(Rendering(view).pixel(15, 5), 0x666666)) << hexColor(Rendering(view).pixel(15, 5));

    // In each round the first half second reaches the next tick and the second half ends the rise
    // that tick started.
    for (int step = 2; step <= 3; ++step) {
        advanceClock(0.5);
        advanceClock(0.5);
    }
    expectSpots({Spot{10, 0, 10, 1}, Spot{40, 0, 10, 1}, Spot{70, 0, 10, 1}}, "all three up");
    EXPECT_EQ(view.displayCount(), 3);

    advanceClock(0.5); // the fourth tick: all glide to the right edge and fade
    advanceClock(0.25);
    // Half of the way from 70 to the right edge at 90 is 80.
    EXPECT_NEAR(view.spots()[2].x, 70 + (90 - 70) * 0.5, 0.5);
    EXPECT_NEAR(view.spots()[0].opacity, 0.5, 0.05);
    advanceClock(0.25);
    EXPECT_EQ(view.displayCount(), 0);
    expectSpots({Spot{10, 10, 10, 0}, Spot{40, 10, 10, 0}, Spot{70, 10, 10, 0}}, "back below, transparent");

    advanceClock(0.5);
    advanceClock(0.25);
    EXPECT_NEAR(view.spots()[0].opacity, 0.5, 0.05) << "from the second cycle on the dots fade in as they rise";

    view.stop();
    advanceClock(0.25); // the step under way still ends
    // The dot that was rising when stop() came is counted, so the pause leaves the view in a
    // finished step.
    EXPECT_EQ(view.displayCount(), 1);
    advanceClock(3);
    EXPECT_EQ(view.displayCount(), 1) << "stopped: no more steps";
    view.start();
    advanceClock(1);
    advanceClock(0.5);
    // A restart waits one second for its tick again. The count goes from 1 to 2, where a reset
    // would have given 1.
    EXPECT_EQ(view.displayCount(), 2) << "started again where it stopped";
}
