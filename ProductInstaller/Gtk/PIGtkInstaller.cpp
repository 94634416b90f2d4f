#include "ProductInstaller/Gtk/PIGtkInstaller.h"

#include "ProductInstaller/App/AppDelegate.h"
#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/FrontEnd/PIWindowController.h"
#include "ProductInstaller/Gtk/PIGtkApplicationShell.h"
#include "ProductInstaller/Gtk/PIGtkClipboard.h"
#include "ProductInstaller/Gtk/PIGtkDialogPresenter.h"
#include "ProductInstaller/Gtk/PIGtkFolderChooser.h"
#include "ProductInstaller/Gtk/PIMainMenu.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "ProductInstaller/Gtk/PIWebContentModule.h"
#include "ProductInstaller/Gtk/PIWindowContent.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/InstallationTelemetry.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "Support/Bundle.h"

#include <gtkmm/application.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Everything the running installer is made of, built when the application starts.
class GtkInstaller {
public:
    GtkInstaller(Gtk::Application& application, const Bundle& bundle)
        : window_(PIMainWindow::bundleConfiguration(bundle)),
          menu_(window_, bundleName(bundle).value_or(""), menuCommands()), dialogs_(window_.sheets()),
          folderChooser_(window_, window_.sheets()),
          shell_(
              window_, bundleName(bundle).value_or(""), [&application] { application.quit(); }, &menu_),
          telemetry_(InstallationTelemetry::sharedChannels(bundle))
    {
        application.add_window(window_);
        window_.menuButton().set_menu_model(menu_.menu());
        // The promotional web view, the link sheet's web page and the web views' user agent for
        // the reports (from the web content module, when WebKitGTK is installed), and the
        // carousel when the bundle has pictures for it.
        attachWindowContent(window_, bundle, attachWebViewsFromModule);

        PIFrontEnd frontEnd;
        frontEnd.faces = &window_;
        frontEnd.questions = &dialogs_;
        frontEnd.folderChooser = &folderChooser_;
        frontEnd.clipboard = &clipboard_;
        frontEnd.shell = &shell_;
        controller_ = std::make_unique<PIWindowController>(
            frontEnd, bundle, UserDefaults::standard(), [] { return ClientIdentifier::shared().value(); },
            std::vector<InstallationObserver>{telemetry_.installationObserver()});
        delegate_ = std::make_unique<AppDelegate>(*controller_, frontEnd, bundle, ClientIdentifier::shared().value(),
                                                  PIStatposter::shared(), telemetry_.applicationObserver());
        window_.setInstallAction([this] { controller_->clickInstallButton(); });
        window_.setTryAction([this] { controller_->clickTryButton(); });
        window_.setCloseAction([this] { controller_->windowShouldClose(); });

        // The order the platform keeps: the window's set-up when its resource is loaded, then
        // the two launch notifications; the window shows once they are done.
        controller_->awakeFromNib();
        delegate_->applicationWillFinishLaunching();
        delegate_->applicationDidFinishLaunching();
        window_.present();
    }

    int exitStatus() const
    {
        if (delegate_->end() == PIInstallerEnd::AnotherInstallerRunning)
            return exitStatusFor(PIInstallerEnd::AnotherInstallerRunning);
        return exitStatusFor(controller_->lastEnd() != PIInstallerEnd::None ? controller_->lastEnd()
                                                                            : PIInstallerEnd::Quit);
    }

private:
    PIMainMenu::Commands menuCommands()
    {
        PIMainMenu::Commands commands;
        commands.about = [this] { delegate_->clickAboutMenuItem(); };
        commands.hide = [this] { window_.minimize(); };
        commands.quit = [this] { delegate_->clickQuitMenuItem(); };
        commands.product = [this] { delegate_->clickProductMenuItem(); };
        commands.help = [this] { delegate_->clickHelpMenuItem(); };
        commands.license = [this] { delegate_->clickLicenseMenuItem(); };
        commands.privacyPolicy = [this] { delegate_->clickPrivacyPolicyMenuItem(); };
        commands.directDownload = [this] { delegate_->clickDirectDownloadMenuItem(); };
        return commands;
    }

    PIMainWindow window_;
    PIMainMenu menu_;
    PIGtkDialogPresenter dialogs_;
    PIGtkFolderChooser folderChooser_;
    PIGtkClipboard clipboard_;
    PIGtkApplicationShell shell_;
    InstallationTelemetry telemetry_;
    std::unique_ptr<PIWindowController> controller_;
    std::unique_ptr<AppDelegate> delegate_;
};

} // namespace

int runGtkInstaller()
{
    const Bundle& bundle = Bundle::main();
    if (bundle.isEmpty()) {
        std::fprintf(stderr, "%s\n", notInABundleMessage);
        return notInABundleStatus;
    }
    // The single-instance rule is the installer's own (two installers of one identifier may
    // run side by side when their packages differ): the application asks the desktop for
    // no uniqueness.
    auto application = Gtk::Application::create("", Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<GtkInstaller> installer;
    application->signal_activate().connect([&] {
        if (!installer)
            installer = std::make_unique<GtkInstaller>(*application, bundle);
    });
    application->run();
    const int status = installer ? installer->exitStatus() : exitStatusFor(PIInstallerEnd::Quit);
    // The installation ends (its stage at work finishes first) before the window goes.
    installer.reset();
    return status;
}
