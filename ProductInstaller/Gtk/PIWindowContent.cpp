#include "ProductInstaller/Gtk/PIWindowContent.h"

#include "ProductInstaller/Gtk/Carousel/PICarouselView.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"

#include <memory>

void attachWindowContent(PIMainWindow& window, const Bundle& bundle, const PIWebViewsAttacher& attachWebViews)
{
    if (attachWebViews) {
        attachWebViews(window, bundle);
    }

    auto carousel = std::make_unique<PICarouselView>(window.scaled(PIMainWindow::width),
                                                     window.scaled(PIMainWindow::height), bundle);
    if (!carousel->imageViews().empty()) {
        // The welcome face's pictures are light along the bottom, where white dots would not
        // show: the dots take the Install button's blue. The pictures advance on their own
        // while the welcome face is up.
        carousel->latticeView().setSelectedColor(colorWithRGB(primaryBlue));
        carousel->latticeView().setNormalColor(colorWithRGB(primaryBlue, 0.3));
        carousel->start();
        window.setBackgroundView(*Gtk::manage(carousel.release()));
    }
}
