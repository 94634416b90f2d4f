/*
 * Holds one fixed HTML page whose script talks to the program that embeds it. The content starts
 * transparent; without the bridge object it is shown at once, with it the page posts a version
 * request and waits to be called back through VRAppInvoke. Each request gets a fresh session
 * identifier, "demo-1", "demo-2" and so on, and goes out as JSON text, while answers arrive as
 * objects whose status is compared with the string "200".
 */
#include "demo/services/PromotionPage.h"

const std::string& promotionPageHtml()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The `html` delimiter lets the text contain a closing parenthesis followed by a quote.
    // The link's relative address "product" becomes "/pages/product" when the page comes from
    // "/pages/banner".
    static const std::string html = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Demo</title>
<style>
  html, body { margin: 0; height: 100%; overflow: hidden; font-family: sans-serif; }
  body { background: linear-gradient(135deg, #0b3d91, #007bff); color: white; }
  #content { opacity: 0; transition: opacity 0.6s; padding: 64px 48px 0; }
  body.shown #content { opacity: 1; }
  h1 { font-size: 34px; margin: 0 0 12px; }
  p { font-size: 16px; margin: 0 0 22px; }
  #product { display: inline-block; padding: 10px 22px; border-radius: 20px; background: white;
             color: #007bff; font-weight: bold; text-decoration: none; }
  #version { position: absolute; left: 48px; bottom: 14px; font-size: 12px; opacity: 0.8; }
</style>
</head>
<body>
<div id="content">
  <h1>Demo is on its way</h1>
  <p>Everything you need, installed in a minute.</p>
  <a id="product" href="product">See what is new</a>
  <div id="version"></div>
</div>
<script>
"use strict";
var received = [];
var presses = [];
var lastSession = 0;

function channel() {
  return window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.VRClientFunction;
}

function post(action, params) {
  var target = channel();
  if (!target) {
    return null;
  }
  var sessionID = "demo-" + (++lastSession);
  var request = { mode: "h5_to_app", action: action, session_id: sessionID, version: "1.0" };
  if (params !== undefined) {
    request.params = params;
  }
  target.postMessage(JSON.stringify(request));
  return sessionID;
}

function showContent() {
  document.body.classList.add("shown");
}

function VRAppInvoke(message) {
  received.push(message);
  if (message.action === "VR_APP_SHOW_CONTENT") {
    showContent();
  } else if (message.action === "VR_APP_GET_VERSION" && message.status === "200" && message.result) {
    document.getElementById("version").textContent =
      "Installer " + message.result.version + " on " + message.result.platform;
  }
  return "received";
}

document.addEventListener("mousedown", function (event) {
  presses.push([event.clientX, event.clientY]);
});

document.getElementById("product").addEventListener("click", function (event) {
  if (channel()) {
    event.preventDefault();
    post("VR_APP_OPEN_BROWSER", { url: this.href });
  }
});

if (channel()) {
  post("VR_APP_GET_VERSION");
} else {
  showContent();
}
</script>
</body>
</html>
)html";
    return html;
}
