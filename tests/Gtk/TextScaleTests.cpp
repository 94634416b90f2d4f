// The window with the desktop's text scaled to 1.5, as GNOME's large text sets it.

#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/Gtk/Widgets/PIButton.h"
#include "tests/Gtk/WindowFixture.h"

#include <gtkmm/label.h>
#include <pango/pangocairo.h>

namespace {

// How high the texts of the window are: the heights GTK measures for them.
std::vector<int> textHeights(PIMainWindow& window)
{
    // The order of the entries is fixed, because the caller compares two windows index by index.
    // The progress texts and the try button are shown before they are measured.
    std::vector<int> heights;
    auto measure = [&](Gtk::Widget& text) {
        int minimum = 0, natural = 0, ignored = 0;
        text.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
        heights.push_back(natural);
    };
    measure(window.installButton());
    measure(window.messageTextView());
    window.showProgressPanel();
    window.showProgressBox();
    window.setStageText("Downloading");
    window.setProgressText("100.0%");
    measure(window.downloadLabell());
    measure(window.progressLabel());
    window.showTryButton();
    measure(window.tryButton());
    return heights;
}

} // namespace

class TextScaleTest : public LargeTextWindowTest {
protected:
    // Every text the window shows now has the room it needs, inside the window, and is drawn
    // at the large text's resolution.
    void expectNoTextCutOff()
    {
        runFrames(window());
        const Gdk::Rectangle inside(0, 0, window().get_width(), window().get_height());
        // Counted so that a face on which no text is drawn fails at the end instead of passing
        // unchecked.
        int texts = 0;
        for (Gtk::Widget* widget : descendants(content())) {
            const bool label = dynamic_cast<Gtk::Label*>(widget) != nullptr;
            const bool button = dynamic_cast<PIButton*>(widget) != nullptr;
            // Drawable means visible and mapped, which leaves out the texts of faces not shown
            // now.
            if (!(label || button) || !widget->is_drawable())
                continue;
            if (label && static_cast<Gtk::Label*>(widget)->get_text().empty())
                continue;
            ++texts;
            // The casts hold because the widget is a PIButton whenever it is not a label.
            const std::string name =
                label ? static_cast<Gtk::Label*>(widget)->get_text().raw() : static_cast<PIButton*>(widget)->title();
            SCOPED_TRACE(name);
            int minimumWidth = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0, ignored = 0;
            widget->measure(Gtk::Orientation::HORIZONTAL, -1, minimumWidth, naturalWidth, ignored, ignored);
            // Asks for the height at the width the widget really got, since a wrapping text needs
            // more lines when it is narrower.
            widget->measure(Gtk::Orientation::VERTICAL, widget->get_allocated_width(), minimumHeight, naturalHeight,
                            ignored, ignored);
            // What GTK measures includes the style's margins, as does the allocation.
            EXPECT_GE(widget->get_allocated_width(), minimumWidth) << "too narrow for its text";
            EXPECT_GE(widget->get_allocated_height(), minimumHeight) << "too low for its text";
            Gdk::Rectangle bounds = boundsInWindow(*widget);
            Gdk::Rectangle joined = bounds;
            // Joining gives the smallest rectangle around both, which equals the window only if
            // the widget lies within it. A widget at x 900 with width 100 would stretch a 960 wide
            // window to 1000.
            joined.join(inside);
            EXPECT_EQ(joined, inside) << "outside the window: " << bounds.get_x() << ", " << bounds.get_y() << " "
                                      << bounds.get_width() << " × " << bounds.get_height();
            // 144 is 96 dots per inch times 1.5, and also 147456 / 1024, as gtk-xft-dpi counts in
            // 1024ths.
            EXPECT_DOUBLE_EQ(pango_cairo_context_get_resolution(widget->get_pango_context()->gobj()), 144.0)
                << "drawn at the desktop's text scale";
        }
        EXPECT_GT(texts, 0);
    }
};

TEST_F(TextScaleTest, TheWindowGrowsWithTheTextAndNoTextIsCutOff)
{
    // The 640 × 460 content times 1.5.
    EXPECT_EQ(window().get_width(), 960);
    EXPECT_EQ(window().get_height(), 690);
    Gdk::Rectangle install = boundsInWindow(window().installButton());
    EXPECT_EQ(install.get_width(), 300);
    EXPECT_EQ(install.get_height(), 60);

    struct Case {
        const char* face;
        std::function<void()> show;
    };
    // The cases share one window and run in this order: the progress face ends the link sheet
    // before it, and the try button's case ends the error dialog. Moving a case changes what is on
    // the window when it is checked.
    const Case cases[] = {
        {"welcome face", [] {}},
        {"link sheet",
         [&] { window().openLinkSheet(*URL::fromString("http://127.0.0.1:8105/pages/privacy"), "EULA"); }},
        {"progress face",
         [&] {
             window().sheets().endAllSheets(0);
             window().showProgressPanel();
             window().showProgressBox();
             window().setStageText("Downloading");
             window().setProgressText("100.0%");
         }},
        {"error dialog",
         [&] {
             auto dialog = std::make_shared<PIDialogBox>();
             dialog->setTitle("An error occurred during installation.");
             dialog->setMessage("Please make sure you have Internet connection and try again.");
             for (const char* title : {"Try Again", "Direct Download", "Close"})
                 dialog->addAction(title, "", nullptr);
             presenter().beginSheet(dialog);
         }},
        {"try button",
         [&] {
             presenter().endAllSheets();
             window().setTryButtonTitle("Launch");
             window().showTryButton();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        c.show();
        // Lets a sheet's fade run its full length before anything is measured.
        advanceClock(PISheetHost::fadeDuration);
        expectNoTextCutOff();
    }
}

TEST_F(TextScaleTest, TheTextsAreOneAndAHalfTimesAsHighAsAtTheNormalScale)
{
    // The buttons' heights are their titles', not their frames'.
    window().installButton().set_size_request(-1, -1);
    window().tryButton().set_size_request(-1, -1);
    // Measured before the scale is changed below, since that setting applies to the whole display
    // and would reach this window too.
    const std::vector<int> large = textHeights(window());
    std::vector<int> normal;
    {
        // 98304 is 96 × 1024, the unscaled resolution. Declared before the other window, it
        // outlives it, so that window sees only the normal scale.
        ScopedSetting normalScale("gtk-xft-dpi", normalText);
        PIMainWindow other(configuration());
        other.installButton().set_size_request(-1, -1);
        other.tryButton().set_size_request(-1, -1);
        present(other);
        normal = textHeights(other);
    }
    ASSERT_EQ(large.size(), normal.size());
    for (std::size_t i = 0; i < large.size(); ++i) {
        SCOPED_TRACE(i);
        // Guards the division and catches a text that was measured as nothing.
        ASSERT_GT(normal[i], 0);
        const double ratio = static_cast<double>(large[i]) / normal[i];
        // Heights are whole pixels, so the ratio is seldom exact: 17 would grow to 25.5, and 25 or
        // 26 give 1.47 or 1.53. Anything from 1.35 to 1.65 passes.
        EXPECT_NEAR(ratio, 1.5, 0.15) << large[i] << " at 1.5 against " << normal[i];
    }
}
