/*
 * Destroying a web view also removes it from the shared Container.
 */
#include "ProductInstaller/Controls/WebView/BridgeWebView.h"

#include "ProductInstaller/Controls/WebView/Container.h"

BridgeWebView::~BridgeWebView()
{
    Container::shared().remove(*this);
}
