#pragma once

#include "ProductInstaller/FrontEnd/PIFrontEnd.h"
#include "ProductInstaller/Gtk/PISheetHost.h"
#include "ProductInstaller/Gtk/Widgets/PIButton.h"
#include "ProductInstaller/Gtk/Widgets/PIProgressView.h"
#include "ProductInstaller/Gtk/Widgets/PISpotAnimationView.h"
#include "Support/Bundle.h"
#include "Support/URL.h"

#include <gtkmm/box.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/window.h>
#include <gtkmm/windowhandle.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PIAgreementView;
class PILinkSheet;
class PITextLink;

// The installer's only window, 640 × 460 (at the desktop's normal text scale), white, its title bar blended into the
// content and moved by dragging its background. Two faces: the welcome face (background picture, Install button,
// agreement text with its two links) and the progress face (the 640 × 360 promotional area directly above the progress
// strip, which holds either the progress box or the try button). Agreement links open in a sheet inside the window; the
// workflow's dialogs are sheets too (see PISheetHost).
class PIMainWindow : public Gtk::Window, public PIWindowFaces {
public:
    struct Configuration {
        std::string title;                   // the window's title (the installer's display name)
        std::optional<URL> privacyPolicyURL; // the agreement text's links
        std::optional<URL> userAgreementURL;
    };
    // From the installer's bundle.
    static Configuration bundleConfiguration(const Bundle& bundle);

    explicit PIMainWindow(const Configuration& configuration);
    ~PIMainWindow() override;

    // What the window's controls do; each is called on the main thread.
    void setInstallAction(std::function<void()> action) { installAction_ = std::move(action); }
    void setTryAction(std::function<void()> action) { tryAction_ = std::move(action); }
    // The close button; the window itself never closes by it.
    void setCloseAction(std::function<void()> action) { closeAction_ = std::move(action); }

    // The promotional area: the view shown in it (instead of the "Loading" placeholder) and
    // what starts its play when the progress face comes up.
    void setPromotionalView(Gtk::Widget& view, std::function<void()> startPlay);
    // The welcome face's picture: a view shown instead of the background picture.
    void setBackgroundView(Gtk::Widget& view);
    // What a link sheet shows: a view that loads the link (608 × 132). Until one is given,
    // the sheet shows the link's address.
    void setLinkPageMaker(std::function<Gtk::Widget*(const URL& link)> maker) { linkPageMaker_ = std::move(maker); }

    // PIWindowFaces
    void showProgressPanel() override;
    void showProgressBox() override;
    void showTryButton() override;
    void setProgressBoxHidden(bool hidden) override;
    void setInstallButtonHidden(bool hidden) override;
    void setTryButtonTitle(const std::string& title) override;
    void setStageText(const std::string& text) override;
    void setProgressValue(double value) override;
    void setProgressText(const std::string& text) override;
    void startSpotAnimation() override;
    void stopSpotAnimation() override;
    void miniaturize() override;

    // Opens a link in the link sheet (what a click on an agreement link does).
    void openLinkSheet(const URL& link, const std::string& name);
    // Ends the sheet that holds the sender (the link sheet's OK button).
    void endSheet(PIButton& sender);

    PISheetHost& sheets() { return *sheets_; }
    Gtk::MenuButton& menuButton() { return menuButton_; }

    // The controls, for the front end and its tests.
    PIButton& installButton() { return installButton_; }
    PIButton& tryButton() { return tryButton_; }
    Gtk::Label& messageTextView();
    // The agreement text's links, in the order of the text.
    std::vector<PITextLink*> agreementLinks() const;
    Gtk::Widget& backImageView() { return *backImageView_; }
    Gtk::Widget& progressBox() { return progressBox_; }
    Gtk::Widget& progressPanel() { return progressPanel_; }
    PIProgressView& progressBar() { return progressBar_; }
    Gtk::Label& progressLabel() { return progressLabel_; }
    Gtk::Label& downloadLabell() { return downloadLabell_; }
    PISpotAnimationView& spotAnimationView() { return spotAnimationView_; }
    Gtk::Widget& promotionalView() { return *promotionalView_; }
    Gtk::Widget& welcomeFace() { return welcomeFace_; }
    Gtk::Widget& progressFace() { return progressFace_; }
    PILinkSheet* linkSheet() { return linkSheet_; }

    // The window's layout at the desktop's normal text scale; it grows with the text scale
    // the window was made at (see PITextScale).
    static constexpr int width = 640;
    static constexpr int height = 460;
    static constexpr int promotionalHeight = 360;
    static constexpr int panelHeight = height - promotionalHeight;
    // A size of the layout as the window shows it.
    int scaled(int size) const;

private:
    void buildWelcomeFace(const Configuration& configuration);
    void buildProgressFace();
    void buildTitleBar();
    // The Install and try buttons' shared look; a press runs the action set for it then.
    void setUpFaceButton(PIButton& button, const std::function<void()>& action);
    void localizeString();
    void linkClicked(const std::string& address);

    const double scale_; // the desktop's text scale when the window was made
    Gtk::Overlay root_;
    Gtk::WindowHandle handle_;
    Gtk::Box faces_;
    Gtk::Box titleBar_;
    Gtk::MenuButton menuButton_;

    Gtk::Fixed welcomeFace_;
    Gtk::Widget* backImageView_ = nullptr;
    PIButton installButton_;
    PIAgreementView* messageTextView_ = nullptr;

    Gtk::Box progressFace_;
    Gtk::Box promotionalArea_;
    Gtk::Widget* promotionalView_ = nullptr;
    std::function<void()> startPlay_;
    Gtk::Fixed progressPanel_;
    Gtk::Fixed progressBox_;
    Gtk::Box stageRow_;
    Gtk::Label downloadLabell_;
    PISpotAnimationView spotAnimationView_;
    Gtk::Label progressLabel_;
    PIProgressView progressBar_;
    PIButton tryButton_;

    std::string privacyAddress_;
    std::unique_ptr<PISheetHost> sheets_;
    PILinkSheet* linkSheet_ = nullptr;
    std::function<Gtk::Widget*(const URL&)> linkPageMaker_;
    std::function<void()> installAction_;
    std::function<void()> tryAction_;
    std::function<void()> closeAction_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0); // the buttons' target
};
