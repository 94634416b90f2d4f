#pragma once

#include "ProductInstaller/Gtk/WebContent/BridgeWebView.h"
#include "ProductInstaller/Gtk/WebContent/PIRequestBody.h"
#include "ProductInstaller/Gtk/WebContent/PIResponseBody.h"
#include "ProductInstaller/Gtk/WebContent/WeakObject.h"

#include <string>

// The page bridge's operations on a web view. The web view must be owned through a shared
// pointer. Main thread only.

// From now on the page may invoke the action; the handler replaces an earlier one. The web
// view's first action adds the "VRClientFunction" channel to it.
void registerJavaScript(BridgeWebView& webView, const std::string& name, WeakObject::Block block);
// Withdraws one action; withdrawing the last one removes the channel.
void unregisterJavaScript(BridgeWebView& webView, const std::string& name);
// Withdraws every action and the channel.
void unregisterJavaScript(BridgeWebView& webView);

// Calls the page's "VRAppInvoke" with the body (null when the body cannot be written); the
// completion, if any, receives what the page reported.
void requestJavaScript(BridgeWebView& webView, const PIRequestBody& body, EvaluationCompletion completion = {});
void responseJavaScript(BridgeWebView& webView, const PIResponseBody& body, EvaluationCompletion completion = {});
