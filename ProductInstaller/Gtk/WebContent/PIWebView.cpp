/*
 * Shows a web page under a placeholder picture and answers the requests the page sends. The
 * constructor starts the load, registers the page's actions and stacks web view, picture and drag
 * strip. When a navigation finishes, the picture is hidden or faded out, and only then does the
 * area count as loaded. The message that the area is visible needs both that state and a call to
 * startPlay(), in either order, and goes out once. Page requests arrive through the bridge
 * registry, and each handler answers through the same web view.
 */
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/BrowserOpener.h"
#include "ProductInstaller/Gtk/WebContent/ChildFrame.h"
#include "ProductInstaller/Gtk/WebContent/PIResponseBody.h"
#include "ProductInstaller/Gtk/WebContent/WebViewExtensions.h"
#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PITextScale.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "Support/Log.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr const char* webViewEvent = "WebView";

// Runs once for the widget class, not for each area. The focus handler installed here finds an
// area's own WebViewFocus through data that object stores on the widget.
void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "piwebview");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_GROUP);
    WebViewFocus::installOn(widgetClass);
}

// Reports to Google Analytics how the page took the installer's call: "<exchange>_Succeed"
// with an empty label, or "<exchange>_Failed" with the error's description.
EvaluationCompletion reportedAs(std::string exchange)
{
    // The completion holds only its own copy of the name, not the area, so it can still report
    // after the area has gone. For "Get_Version" the event is "Get_Version_Succeed" or
    // "Get_Version_Failed".
    return [exchange = std::move(exchange)](const std::optional<nlohmann::json>&,
                                            const std::optional<ScriptError>& error) {
        if (error) {
            PIGoogleReporter::shared().event(webViewEvent, exchange + "_Failed", error->description);
        } else {
            PIGoogleReporter::shared().event(webViewEvent, exchange + "_Succeed", "");
        }
    };
}

nlohmann::json paramsOf(const PIRequestBody& request)
{
    // Without parameters this is a JSON null, on which find() yields end() and so reads as
    // "missing" instead of throwing.
    return request.params ? nlohmann::json(*request.params) : nlohmann::json();
}

// A parameter as the log shows it: a text as it is, "(null)" when missing, else its JSON.
std::string describedParameter(const PIRequestBody& request, const char* key)
{
    const nlohmann::json params = paramsOf(request);
    auto found = params.find(key);
    if (found == params.end()) {
        return "(null)";
    }
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// A parameter read as an integer: a number (truncated), or the leading digits of a text;
// anything else, and a missing value, is 0.
long integerParameter(const PIRequestBody& request, const char* key)
{
    // A local copy, because the iterator below must not outlive the JSON it points into. As
    // examples, 640.9 gives 640, "12px" gives 12, and "abc" or true gives 0.
    const nlohmann::json params = paramsOf(request);
    auto found = params.find(key);
    if (found == params.end()) {
        return 0;
    }
    if (found->is_number_integer()) {
        return found->get<long>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // Infinity and NaN have no integer value, and casting them would be undefined.
        return std::isfinite(value) ? static_cast<long>(value) : 0;
    }
    if (found->is_string()) {
        return std::strtol(found->get<std::string>().c_str(), nullptr, 10);
    }
    return 0;
}

// Every answer repeats the action and session ID of the request it belongs to.
PIResponseBody answerTo(const PIRequestBody& request, long status)
{
    return PIResponseBody(status, request.action, request.sessionID);
}

} // namespace

// Naming the type in ObjectBase gives the area a GType of its own, which the extra class
// initialiser needs to run on.
PIWebView::PIWebView(int width, int height, Bundle bundle)
    : Glib::ObjectBase("PIWebView"), Glib::ExtraClassInit(classInit), width_(width), height_(height),
      bundle_(std::move(bundle)), webView_(PIWebKitView::create())
{
    // The handler holds a weak pointer to self_, not the area itself: the web view is shared and
    // may outlive the area, and lock() then fails.
    webView_->setNavigationFinishedHandler([weak = std::weak_ptr<PIWebView*>(self_)] {
        if (auto self = weak.lock()) {
            (*self)->didFinishNavigation();
        }
    });
    if (auto banner = bannerJumpURL(bundle_)) {
        webView_->loadURL(banner->absoluteString());
    }
    // didFinishNavigation() measures the loading time from here.
    startLoadDate_ = PIAnimation::now();
    registerJavaScripts();
    // The order of parenting is the stacking order: the picture added next covers the page, and
    // the drag strip added last lies on top and gets the presses first.
    gtk_widget_set_parent(webView_->widget(), gobj());
    focus_ = std::make_unique<WebViewFocus>(*this, webView_->widget());

    // Stretches the picture to the whole frame, whatever its proportions, so that no part of the
    // page shows beside it.
    imageView_.set_content_fit(Gtk::ContentFit::FILL);
    imageView_.set_filename((bundle_.resourcesPath() / "Loading.png").string());
    imageView_.set_parent(*this);
    PIAccessibility::setLabel(imageView_, localized("Loading"));

    dragStrip_.set_parent(*this);
    PIAccessibility::setHidden(dragStrip_, true); // nothing to read or press
    // The children keep their original frame, so a smaller area must clip them.
    set_overflow(Gtk::Overflow::HIDDEN);
    destroyed_ = signal_destroy().connect(sigc::mem_fun(*this, &PIWebView::releaseChildren));
}

PIWebView::~PIWebView()
{
    // Disconnected first, so that a destroy signal sent while the base classes are torn down
    // cannot call into an object that is already gone.
    destroyed_.disconnect();
    releaseChildren();
}

// Reached from the destroy signal, from the destructor, or from both in turn, so every step has to
// bear repeating.
void PIWebView::releaseChildren()
{
    // The fade's callbacks use the picture and this object, so it stops before the children go.
    // WebViewFocus then takes its controller off the area while the area still exists.
    fade_.stop();
    focus_.reset();
    unparentChildren(*this);
}

void PIWebView::registerJavaScripts()
{
    using Handler = void (PIWebView::*)(const PIRequestBody&);
    // Adding an action takes a row here and a method with the same signature; the loop binds each
    // name to its method.
    const std::pair<const char*, Handler> actions[] = {
        {BridgeVocabulary::VR_APP_GET_VERSION, &PIWebView::getVersion},
        {BridgeVocabulary::VR_APP_OPEN_BROWSER, &PIWebView::openBrowser},
        {BridgeVocabulary::VR_APP_COLLECT_LOG, &PIWebView::collectUserInformation},
        {BridgeVocabulary::VR_APP_RESIZE_WINDOW, &PIWebView::resizeWindow},
        {BridgeVocabulary::VR_APP_CLOSE_WINDOW, &PIWebView::closeWindow},
    };
    for (const auto& [name, handler] : actions) {
        registerJavaScript(*webView_, name,
                           [weak = std::weak_ptr<PIWebView*>(self_), handler](const PIRequestBody& request) {
                               if (auto self = weak.lock()) {
                                   ((*self)->*handler)(request);
                               }
                           });
    }
}

void PIWebView::getVersion(const PIRequestBody& request)
{
    // The "version" key is left out when the bundle has no short version; the status is 200 either
    // way.
    BridgeJson::Object result{{"platform", "mac"}};
    if (auto version = bundleShortVersion(bundle_)) {
        result["version"] = *version;
    }
    PIResponseBody response = answerTo(request, 200);
    response.setResult(std::move(result));
    responseJavaScript(*webView_, response, reportedAs("Get_Version"));
}

// Answers 200 only when "url" is a text, parses as an address and the browser opener accepts it;
// otherwise 500. Unlike the other exchanges, the event tells whether the browser opened, not how
// the page took the answer.
void PIWebView::openBrowser(const PIRequestBody& request)
{
    const auto text = BridgeJson::stringValue(paramsOf(request), "url");
    const auto url = text ? URL::fromString(*text) : std::nullopt;
    if (url && openInBrowser(*url)) {
        responseJavaScript(*webView_, answerTo(request, 200));
        PIGoogleReporter::shared().event(webViewEvent, "Open_Browser_Succeed", std::nullopt);
    } else {
        responseJavaScript(*webView_, answerTo(request, 500));
        PIGoogleReporter::shared().event(webViewEvent, "Open_Browser_Failed",
                                         request.params ? paramsOf(request).dump() : "(null)");
    }
}

void PIWebView::collectUserInformation(const PIRequestBody& request)
{
    // A parameter the page left out still gets its line, as in "label:(null)".
    SystemLog::write(
        "category:" + describedParameter(request, "category") + "\n action:" + describedParameter(request, "action") +
        "\n label:" + describedParameter(request, "label") + "\n addition:" + describedParameter(request, "addition"));
    responseJavaScript(*webView_, answerTo(request, 200), reportedAs("Collect_User_Information"));
}

void PIWebView::resizeWindow(const PIRequestBody& request)
{
    // A width sent as "608" and a missing height are logged as 608 and 0.
    SystemLog::writef("widht: %ld, height: %ld", integerParameter(request, "width"),
                      integerParameter(request, "height"));
    responseJavaScript(*webView_, answerTo(request, 200), reportedAs("Resize_Window"));
}

void PIWebView::closeWindow(const PIRequestBody& request)
{
    SystemLog::write(describedParameter(request, "url"));
    responseJavaScript(*webView_, answerTo(request, 200), reportedAs("Close_Window"));
}

void PIWebView::startPlay()
{
    // Too early to tell the page: the wish is remembered, and finishLoading() calls back here.
    if (!hasLoaded_) {
        waitForPlay_ = true;
        return;
    }
    // Later calls, and later navigations, do not send the message again.
    if (isPlaying_) {
        return;
    }
    const PIRequestBody request(PIRequestBody::modeAppNoResponse, BridgeVocabulary::VR_APP_SHOW_CONTENT, std::nullopt);
    requestJavaScript(*webView_, request, reportedAs("Show_Content"));
    waitForPlay_ = false;
    isPlaying_ = true;
}

void PIWebView::didFinishNavigation()
{
    // A load finished after 0.3 seconds uncovers the page at once. One that took 2 seconds fades
    // the picture for 1 second more, so the area counts as loaded after about 3.
    if (PIAnimation::now() - startLoadDate_ > placeholderFadeAfter) {
        // On the placeholder's frame clock: while the area is not on screen, the fade waits.
        fade_.start(
            imageView_, placeholderFadeDuration, [this](double fraction) { imageView_.set_opacity(1.0 - fraction); },
            [this] {
                imageView_.set_visible(false);
                finishLoading();
            });
    } else {
        imageView_.set_visible(false);
        finishLoading();
    }
}

void PIWebView::finishLoading()
{
    // Must be set before startPlay(), which would otherwise only note the wish again.
    hasLoaded_ = true;
    if (waitForPlay_) {
        startPlay();
    }
}

Gtk::SizeRequestMode PIWebView::get_request_mode_vfunc() const
{
    // Neither dimension depends on the other, so GTK need not measure width for height.
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void PIWebView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                              int& naturalBaseline) const
{
    // Minimum and natural are equal, so the area asks for exactly the size it was made with; -1
    // means it has no baseline.
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minimumBaseline = naturalBaseline = -1;
}

void PIWebView::size_allocate_vfunc(int, int, int)
{
    // Each part keeps the frame the area was made with, whatever size it is given later.
    placeChild(webView_->widget(), 0, 0, width_, height_);
    // The picture gets the same frame as the page, so it covers it completely.
    placeChild(GTK_WIDGET(imageView_.gobj()), 0, 0, width_, height_);
    // Only the strip's height follows the text scale, and it is worked out anew at each
    // allocation.
    placeChild(GTK_WIDGET(dragStrip_.gobj()), 0, 0, width_, PITextScale::scaled(dragStripHeight));
}
