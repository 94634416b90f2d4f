// How well the welcome face's texts stand out, read back pixel by pixel from the window as GTK
// renders it, in English and in Simplified Chinese.

#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PITextLink.h"
#include "tests/Gtk/TestLanguage.h"
#include "tests/Gtk/WindowFixture.h"

#include <map>

namespace {

// WCAG 2's level AA for text (what a focus ring needs, 3:1, is looked at in KeyboardTests).
constexpr double textContrast = 4.5;

// The pixels of a rectangle of the rendering, with those of the `left out` rectangles left out.
std::vector<std::uint32_t> pixelsIn(const WidgetRendering& shown, const Gdk::Rectangle& area,
                                    const std::vector<Gdk::Rectangle>& leftOut = {})
{
    std::vector<std::uint32_t> pixels;
    for (int y = area.get_y(); y < area.get_y() + area.get_height(); ++y) {
        for (int x = area.get_x(); x < area.get_x() + area.get_width(); ++x) {
            bool skipped = false;
            for (const Gdk::Rectangle& r : leftOut)
                skipped = skipped || (x >= r.get_x() && x < r.get_x() + r.get_width() && y >= r.get_y() &&
                                      y < r.get_y() + r.get_height());
            if (!skipped)
                pixels.push_back(shown.pixel(x, y));
        }
    }
    return pixels;
}

// The colour most pixels have: what the text lies on.
std::uint32_t background(const std::vector<std::uint32_t>& pixels)
{
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t pixel : pixels)
        ++counts[pixel];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The contrast of the text against what it lies on: of the pixel that stands out most, as the
// text's colour shows where a stroke covers a whole pixel.
double textContrastOf(const std::vector<std::uint32_t>& pixels, std::uint32_t behind, std::uint32_t* text = nullptr)
{
    double best = 1;
    for (std::uint32_t pixel : pixels) {
        const double ratio = contrastRatio(pixel, behind);
        if (ratio > best) {
            best = ratio;
            if (text != nullptr)
                *text = pixel;
        }
    }
    return best;
}

Gdk::Rectangle grown(const Gdk::Rectangle& r, int by)
{
    return Gdk::Rectangle(r.get_x() - by, r.get_y() - by, r.get_width() + 2 * by, r.get_height() + 2 * by);
}

} // namespace

class ContrastTest : public MainWindowTest {};

TEST_F(ContrastTest, TheAgreementTheLinksAndTheInstallTitleReadAtAALevelAndTheLinksAreUnderlined)
{
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        std::unique_ptr<TestLanguage> translated;
        if (std::string(language) != "en")
            translated = std::make_unique<TestLanguage>(language);
        open(configuration());
        Input::moveAway();
        window().set_focus(window().tryButton()); // no control shows a focus ring
        runFrames(window());
        const Rendering shown(content());

        std::vector<Gdk::Rectangle> links;
        for (PITextLink* link : window().agreementLinks())
            links.push_back(boundsInWindow(*link));
        ASSERT_EQ(links.size(), 2u);
        const Gdk::Rectangle agreement = boundsInWindow(window().messageTextView());
        std::vector<Gdk::Rectangle> aroundLinks;
        for (const Gdk::Rectangle& link : links)
            aroundLinks.push_back(grown(link, 2));
        const std::vector<std::uint32_t> text = pixelsIn(shown, agreement, aroundLinks);
        const std::uint32_t white = background(text);
        std::uint32_t grey = 0;
        EXPECT_GE(textContrastOf(text, white, &grey), textContrast)
            << "the agreement's " << hexColor(grey) << " on " << hexColor(white);

        for (std::size_t i = 0; i < links.size(); ++i) {
            SCOPED_TRACE(window().agreementLinks()[i]->text());
            const std::vector<std::uint32_t> link = pixelsIn(shown, links[i]);
            std::uint32_t blue = 0;
            EXPECT_GE(textContrastOf(link, white, &blue), textContrast) << hexColor(blue) << " on " << hexColor(white);
            // A row of the link's colour under the whole link: the underline, also where the
            // script's own underline would be too thin to show.
            int underlined = 0;
            for (int y = links[i].get_y(); y < links[i].get_y() + links[i].get_height(); ++y) {
                int inColour = 0;
                for (int x = links[i].get_x(); x < links[i].get_x() + links[i].get_width(); ++x)
                    inColour += nearColor(shown.pixel(x, y), linkBlue, 4) ? 1 : 0;
                underlined += inColour >= links[i].get_width() - 1 ? 1 : 0;
            }
            EXPECT_GE(underlined, 1) << "the link is underlined";
        }

        const Gdk::Rectangle install = boundsInWindow(window().installButton());
        const Gdk::Rectangle title(install.get_x() + install.get_height() / 2, install.get_y() + 4,
                                   install.get_width() - install.get_height(), install.get_height() - 8);
        const std::vector<std::uint32_t> button = pixelsIn(shown, title);
        const std::uint32_t fill = background(button);
        EXPECT_EQ(fill, primaryBlue);
        std::uint32_t letters = 0;
        EXPECT_GE(textContrastOf(button, fill, &letters), textContrast)
            << "the Install title's " << hexColor(letters) << " on " << hexColor(fill);
    }
}
