#include "ProductInstaller/Gtk/PIWindowContent.h"

#include "ProductInstaller/Controls/Carousel/PICarouselView.h"
#include "ProductInstaller/Controls/PIColor.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"

#include <memory>

namespace {

// The Install button's blue.
constexpr std::uint32_t installBlue = 0x007BFF;

} // namespace

void attachWindowContent(PIMainWindow& window, const Bundle& bundle, const PIWebViewsAttacher& attachWebViews)
{
    if (attachWebViews) {
        attachWebViews(window, bundle);
    }

    auto carousel = std::make_unique<PICarouselView>(PIMainWindow::width, PIMainWindow::height, bundle);
    if (!carousel->imageViews().empty()) {
        // The welcome face's pictures are light along the bottom, where white dots would not
        // show: the dots take the Install button's blue. The pictures advance on their own
        // while the welcome face is up.
        carousel->latticeView().setSelectedColor(colorWithRGB(installBlue));
        carousel->latticeView().setNormalColor(colorWithRGB(installBlue, 0.3));
        carousel->start();
        window.setBackgroundView(*Gtk::manage(carousel.release()));
    }
}
