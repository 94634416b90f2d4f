/*
 * Wraps a WebKitGTK web view as a BridgeWebView. Signals carry page messages and load progress to
 * static callbacks, which find their object through the data pointer; script results come back
 * through an asynchronous callback that owns the completion. channels_ maps each channel name to
 * its signal handler, so that removal and the destructor can disconnect it. Objects are made
 * through create(), because callbacks use shared_from_this(), which needs a shared owner.
 */
#include "ProductInstaller/Gtk/WebContent/PIWebKitView.h"

#include <webkit/webkit.h>

namespace {

// Signal data of one channel, allocated in addScriptMessageHandler and freed through
// destroyChannelMessage once its handler is disconnected. Neither pointer owns anything; the web
// view's destructor disconnects the handlers, so webView does not dangle.
struct ChannelMessage {
    PIWebKitView* webView;
    ScriptMessageReceiver* receiver;
    std::string name;
};

void scriptMessageReceived(WebKitUserContentManager*, JSCValue* value, gpointer data)
{
    auto* channel = static_cast<ChannelMessage*>(data);
    ScriptMessage message{channel->name, std::nullopt};
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message.body = text;
        g_free(text);
    }
    // The receiver may let the web view go while it handles the message.
    auto keep = channel->webView->shared_from_this();
    channel->receiver->didReceiveScriptMessage(*channel->webView, message);
}

void destroyChannelMessage(gpointer data, GClosure*)
{
    delete static_cast<ChannelMessage*>(data);
}

std::optional<nlohmann::json> jsonOf(JSCValue* value)
{
    if (value == nullptr || jsc_value_is_undefined(value)) {
        return std::nullopt;
    }
    char* text = jsc_value_to_json(value, 0);
    if (text == nullptr) {
        return std::nullopt;
    }
    // With exceptions switched off, malformed text gives a discarded value and nothing is thrown
    // through WebKit's C code.
    auto json = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

void scriptEvaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back the completion allocated in evaluateJavaScript, so it is freed whether the script
    // succeeded, failed or the completion is empty.
    std::unique_ptr<EvaluationCompletion> completion(static_cast<EvaluationCompletion*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<nlohmann::json> json;
    std::optional<ScriptError> failure;
    if (error != nullptr) {
        failure = ScriptError{error->message};
        g_error_free(error);
    } else {
        // Both json and failure can end up empty: a script that succeeds with undefined reports
        // neither.
        json = jsonOf(value);
    }
    if (value != nullptr) {
        g_object_unref(value);
    }
    if (*completion) {
        (*completion)(json, failure);
    }
}

} // namespace

std::shared_ptr<PIWebKitView> PIWebKitView::create()
{
    return std::shared_ptr<PIWebKitView>(new PIWebKitView());
}

// A new widget has a floating reference; sinking it makes this object an owner, so view_ stays
// valid even if a container lets the widget go. The destructor gives the reference back.
PIWebKitView::PIWebKitView() : view_(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())))
{
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(loadFailed), this);
    // pageChanged works from the view alone and gets no object pointer, so these two may stay
    // connected if the widget outlives this object.
    g_signal_connect(view_, "notify::title", G_CALLBACK(pageChanged), nullptr);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(pageChanged), nullptr);
    // Called by hand for the initial state: with neither title nor address, the view starts hidden
    // from assistive technologies.
    pageChanged(view_, nullptr, nullptr);
}

void PIWebKitView::pageChanged(WebKitWebView* view, void*, void*)
{
    // What assistive technologies are told of the web view: the page's title, else its
    // address; nothing at all before there is a page. (The page's own content reaches them
    // only where WebKit can hand it to GTK, which GTK 4.8 cannot take.)
    const char* title = webkit_web_view_get_title(view);
    const char* address = webkit_web_view_get_uri(view);
    const char* name = title != nullptr && *title != '\0' ? title : address;
    GtkAccessible* accessible = GTK_ACCESSIBLE(view);
    if (name == nullptr || *name == '\0') {
        gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        return;
    }
    gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
    gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_HIDDEN, FALSE, -1);
}

PIWebKitView::~PIWebKitView()
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    for (const auto& [name, channel] : channels_) {
        g_signal_handler_disconnect(manager, channel);
        webkit_user_content_manager_unregister_script_message_handler(manager, name.c_str(), nullptr);
    }
    // Another owner may keep the widget alive after the unref, so signals that carry this must be
    // disconnected first.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

GtkWidget* PIWebKitView::widget() const
{
    return GTK_WIDGET(view_);
}

void PIWebKitView::loadURL(const std::string& url)
{
    webkit_web_view_load_uri(view_, url.c_str());
}

void PIWebKitView::loadChanged(WebKitWebView*, int event, PIWebKitView* self)
{
    if (event == WEBKIT_LOAD_STARTED) {
        // Cleared at each start, so a failure silences the finish of its own load and not that of
        // the next.
        self->navigationFailed_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED && !self->navigationFailed_ && self->navigationFinished_) {
        // The callback may drop the last outside owner; this reference keeps the object until the
        // callback has returned.
        auto keep = self->shared_from_this();
        self->navigationFinished_();
    }
}

int PIWebKitView::loadFailed(WebKitWebView*, int, char*, void*, PIWebKitView* self)
{
    // The page stays as it was (no error page of the engine's own); the finish that follows
    // is not reported.
    self->navigationFailed_ = true;
    return TRUE;
}

void PIWebKitView::addScriptMessageHandler(ScriptMessageReceiver& receiver, const std::string& name)
{
    // A second receiver for the same name is ignored; the channel must be removed before another
    // can take it.
    if (channels_.contains(name)) {
        return;
    }
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    // The part after "::" is the signal's detail, which limits the handler to messages of this one
    // channel.
    const std::string signal = "script-message-received::" + name;
    // Connected before the channel exists, so that no message can come before the handler.
    const gulong handler =
        g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(scriptMessageReceived),
                              new ChannelMessage{this, &receiver, name}, destroyChannelMessage, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), nullptr);
    channels_.emplace(name, handler);
}

void PIWebKitView::removeScriptMessageHandler(const std::string& name)
{
    auto found = channels_.find(name);
    if (found == channels_.end()) {
        return;
    }
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_unregister_script_message_handler(manager, name.c_str(), nullptr);
    g_signal_handler_disconnect(manager, found->second);
    channels_.erase(found);
}

void PIWebKitView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion)
{
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, scriptEvaluated, new EvaluationCompletion(std::move(completion)));
}

std::string PIWebKitView::defaultUserAgent()
{
    WebKitSettings* settings = webkit_settings_new();
    // The returned text belongs to the settings object, so it is copied before the unref.
    std::string agent = webkit_settings_get_user_agent(settings);
    g_object_unref(settings);
    return agent;
}
