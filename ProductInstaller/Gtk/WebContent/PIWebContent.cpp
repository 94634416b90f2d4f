/*
 * Connects the web views to the main window: the promotional view is handed over as a widget with
 * a start callback, the link page as a maker called with the link. attachWebContent passes the
 * same step to attachWindowContent.
 */
#include "ProductInstaller/Gtk/WebContent/PIWebContent.h"

#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "ProductInstaller/Gtk/PIWindowContent.h"
#include "ProductInstaller/Gtk/WebContent/PIWebKitView.h"
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"
#include "ProductInstaller/Gtk/WebContent/PIWebWindow.h"
#include "ProductInstaller/Gtk/WebContent/WebKitSandbox.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"

bool attachWebViews(PIMainWindow& window, const Bundle& bundle)
{
    // Comes before the early return, so the reporter gets its user agent even where web views
    // cannot start.
    PIGoogleReporter::shared().setUserAgent(PIWebKitView::defaultUserAgent());

    // Without web views the promotional area keeps its placeholder and the link sheet shows
    // the link's address.
    if (!webViewsCanStart()) {
        return false;
    }
    auto* promotion = Gtk::make_managed<PIWebView>(window.scaled(PIMainWindow::width),
                                                   window.scaled(PIMainWindow::promotionalHeight), bundle);
    // The callback holds a plain pointer to a managed widget its container owns, so it must not
    // run once that widget is gone.
    window.setPromotionalView(*promotion, [promotion] { promotion->startPlay(); });
    window.setLinkPageMaker([](const URL& link) -> Gtk::Widget* { return PIWebWindow::makeLinkPage(link); });
    return true;
}

void attachWebContent(PIMainWindow& window, const Bundle& bundle)
{
    attachWindowContent(window, bundle, attachWebViews);
}
