/*
 * Takes a web view out of the shared registry when it is destroyed.
 */
#include "ProductInstaller/Gtk/WebContent/BridgeWebView.h"

#include "ProductInstaller/Gtk/WebContent/Container.h"

BridgeWebView::~BridgeWebView()
{
    Container::shared().remove(*this);
}
