#pragma once

#include "ProductInstaller/Gtk/PIGtkDialogPresenter.h"
#include "ProductInstaller/Gtk/PILinkSheet.h"
#include "ProductInstaller/Gtk/PIMainMenu.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "tests/Gtk/GtkTestSupport.h"

#include <memory>

// The main window as the installer shows it, with the demo's agreement links.
class MainWindowTest : public GtkTest {
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        if (IsSkipped())
            return;
        open(configuration());
    }

    void TearDown() override
    {
        Input::releaseButton();
        presenter_.reset();
        menu_.reset();
        window_.reset();
        GtkTest::TearDown();
    }

    static PIMainWindow::Configuration configuration()
    {
        PIMainWindow::Configuration configuration;
        configuration.title = "Demo Installer";
        configuration.privacyPolicyURL = URL::fromString("http://127.0.0.1:8105/pages/privacy");
        configuration.userAgreementURL = URL::fromString("http://127.0.0.1:8105/pages/agreement");
        return configuration;
    }

    // Opens a new window in place of the one up.
    void open(const PIMainWindow::Configuration& configuration)
    {
        presenter_.reset();
        menu_.reset();
        window_.reset();
        window_ = std::make_unique<PIMainWindow>(configuration);
        presenter_ = std::make_unique<PIGtkDialogPresenter>(window_->sheets());
        PIMainMenu::Commands commands;
        for (auto [command, name] : {std::pair{&commands.about, "about"},
                                     {&commands.hide, "hide"},
                                     {&commands.quit, "quit"},
                                     {&commands.product, "product"},
                                     {&commands.help, "help"},
                                     {&commands.license, "license"},
                                     {&commands.privacyPolicy, "privacy policy"},
                                     {&commands.directDownload, "direct download"}})
            *command = [this, name = std::string(name)] { menuCommands_.push_back(name); };
        menu_ = std::make_unique<PIMainMenu>(*window_, configuration.title, commands);
        window_->menuButton().set_menu_model(menu_->menu());
        present(*window_);
        Input::focus(*window_);
    }

    PIMainWindow& window() { return *window_; }
    PIGtkDialogPresenter& presenter() { return *presenter_; }
    PIMainMenu& menu() { return *menu_; }
    // The menu's commands run so far, by name ("quit", "about", …).
    const std::vector<std::string>& menuCommands() const { return menuCommands_; }

    // The link sheet that a click or a key opened, once the window has laid it out: the click
    // is handled in one turn of the main loop and the sheet gets its place and size only in the
    // window's next frame, which a busy machine may hold back. Null when no sheet came up.
    PILinkSheet* shownLinkSheet()
    {
        runUntil([&] {
            PILinkSheet* sheet = window_->linkSheet();
            return sheet != nullptr && sheet->get_mapped() && sheet->get_width() > 0 &&
                   sheet->okButton().get_width() > 0;
        });
        return window_->linkSheet();
    }

    // What the window shows inside its frame: the 640 × 460 content, title bar buttons and
    // sheets included.
    Gtk::Widget& content() { return *window_->get_child(); }

    // Where a widget lies in the window's content.
    Gdk::Rectangle boundsInWindow(Gtk::Widget& widget)
    {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), content().gobj(), &bounds));
        return Gdk::Rectangle(static_cast<int>(bounds.origin.x), static_cast<int>(bounds.origin.y),
                              static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height));
    }

private:
    std::unique_ptr<PIMainWindow> window_;
    std::unique_ptr<PIGtkDialogPresenter> presenter_;
    std::unique_ptr<PIMainMenu> menu_;
    std::vector<std::string> menuCommands_;
};

// The main window made with the desktop's text scaled to 1.5 (Xft/DPI 147456, as GNOME's
// large text sets it), which stays so until the test ends.
class LargeTextWindowTest : public MainWindowTest {
protected:
    static constexpr int largeText = 147456;
    static constexpr int normalText = 98304;

    void SetUp() override
    {
        if (gtk_settings_get_default() != nullptr)
            largeText_ = std::make_unique<ScopedSetting>("gtk-xft-dpi", largeText);
        MainWindowTest::SetUp();
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        largeText_.reset();
    }

private:
    std::unique_ptr<ScopedSetting> largeText_;
};
