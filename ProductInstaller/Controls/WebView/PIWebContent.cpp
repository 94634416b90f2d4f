#include "ProductInstaller/Controls/WebView/PIWebContent.h"

#include "ProductInstaller/Controls/Carousel/PICarouselView.h"
#include "ProductInstaller/Controls/PIColor.h"
#include "ProductInstaller/Controls/WebView/PIWebKitView.h"
#include "ProductInstaller/Controls/WebView/PIWebView.h"
#include "ProductInstaller/Controls/WebView/PIWebWindow.h"
#include "ProductInstaller/Controls/WebView/WebKitSandbox.h"
#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"

#include <memory>

void attachWebContent(PIMainWindow& window, const Bundle& bundle)
{
    PIGoogleReporter::shared().setUserAgent(PIWebKitView::defaultUserAgent());

    // Without web views the promotional area keeps its placeholder and the link sheet shows
    // the link's address.
    if (webViewsCanStart()) {
        auto* promotion = Gtk::make_managed<PIWebView>(window.scaled(PIMainWindow::width),
                                                       window.scaled(PIMainWindow::promotionalHeight), bundle);
        window.setPromotionalView(*promotion, [promotion] { promotion->startPlay(); });
        window.setLinkPageMaker([](const URL& link) -> Gtk::Widget* { return PIWebWindow::makeLinkPage(link); });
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
