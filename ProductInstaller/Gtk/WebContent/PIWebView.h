#pragma once

#include "ProductInstaller/Gtk/WebContent/PIRequestBody.h"
#include "ProductInstaller/Gtk/WebContent/PIWebKitView.h"
#include "ProductInstaller/Gtk/WebContent/WebViewFocus.h"
#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"
#include "Support/Bundle.h"

#include <glibmm/extraclassinit.h>
#include <gtkmm/picture.h>
#include <gtkmm/widget.h>
#include <gtkmm/windowhandle.h>

#include <memory>

// The promotional area: the maker's page (the configuration's banner address) in a web view,
// covered by the placeholder picture "Loading" until the page has loaded. The page may ask the
// installer for its version, to open a web page in the browser and to log; the installer tells
// the page when the area becomes visible ("VR_APP_SHOW_CONTENT"). Every exchange is reported to
// Google Analytics under "WebView".
//
// The web view and the placeholder keep the frame the area had when it was made. The top
// strip, 32 points high (at the normal text scale), never reaches the page: pressing there
// moves the window. WebKit sizes the page's text, and lays out the page, at the desktop's text
// scale: an area made that much larger shows the page as it is meant to be seen. The keyboard
// goes through the page's controls and out again (see WebViewFocus).
class PIWebView : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    static constexpr double placeholderFadeAfter = 0.5; // seconds of loading before the placeholder fades
    static constexpr double placeholderFadeDuration = 1.0;
    static constexpr int dragStripHeight = 32;

    // Starts loading the banner address of the bundle's configuration at once.
    PIWebView(int width, int height, Bundle bundle = Bundle::main());
    ~PIWebView() override;

    // The area has become visible: the page is told once, as soon as it has loaded.
    void startPlay();

    // The page's requests.
    void registerJavaScripts();
    void getVersion(const PIRequestBody& request);
    void openBrowser(const PIRequestBody& request);
    void collectUserInformation(const PIRequestBody& request);
    void resizeWindow(const PIRequestBody& request);
    void closeWindow(const PIRequestBody& request);

    // A navigation of the web view finished.
    void didFinishNavigation();

    PIWebKitView& webView() { return *webView_; }
    Gtk::Picture& imageView() { return imageView_; }
    bool hasLoaded() const { return hasLoaded_; }
    bool waitForPlay() const { return waitForPlay_; }
    bool isPlaying() const { return isPlaying_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void finishLoading();
    void releaseChildren();

    const int width_;
    const int height_;
    const Bundle bundle_;
    std::shared_ptr<PIWebKitView> webView_;
    Gtk::Picture imageView_;
    Gtk::WindowHandle dragStrip_;
    double startLoadDate_ = 0;
    bool hasLoaded_ = false;
    bool waitForPlay_ = false;
    bool isPlaying_ = false;
    PIAnimation fade_;
    std::unique_ptr<WebViewFocus> focus_;
    sigc::connection destroyed_;
    // What the page's handlers hold: they do nothing once the area has gone.
    std::shared_ptr<PIWebView*> self_ = std::make_shared<PIWebView*>(this);
};
