/*
 * Fits the main window with its web-based parts. attachWebContent() hands attachWebViews() to
 * attachWindowContent() as a function, and its result says whether web views were put in place.
 */
#include "ProductInstaller/Controls/WebView/PIWebContent.h"

#include "ProductInstaller/Controls/WebView/PIWebKitView.h"
#include "ProductInstaller/Controls/WebView/PIWebView.h"
#include "ProductInstaller/Controls/WebView/PIWebWindow.h"
#include "ProductInstaller/Controls/WebView/WebKitSandbox.h"
#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "ProductInstaller/Gtk/PIWindowContent.h"

bool attachWebViews(PIMainWindow& window, const Bundle& bundle)
{
    // Done before the check below, so the reporter gets the user agent even when no web view is
    // created.
    PIGoogleReporter::shared().setUserAgent(PIWebKitView::defaultUserAgent());

    // Without web views the promotional area keeps its placeholder and the link sheet shows
    // the link's address.
    if (!webViewsCanStart()) {
        return false;
    }
    // A managed widget belongs to the container it is placed in, so the pointer captured below is
    // valid only while the window keeps the view.
    auto* promotion = Gtk::make_managed<PIWebView>(window.scaled(PIMainWindow::width),
                                                   window.scaled(PIMainWindow::promotionalHeight), bundle);
    window.setPromotionalView(*promotion, [promotion] { promotion->startPlay(); });
    window.setLinkPageMaker([](const URL& link) -> Gtk::Widget* { return PIWebWindow::makeLinkPage(link); });
    return true;
}

void attachWebContent(PIMainWindow& window, const Bundle& bundle)
{
    attachWindowContent(window, bundle, attachWebViews);
}
