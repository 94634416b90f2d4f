// Draws the installer window's faces into PNG pictures, as GTK renders them: the welcome
// face (with the carousel's first picture), the progress face part way through a download
// (with the demo's promotional page, served by a services simulator of its own), and the
// installation-error dialog over it.
// `make-screenshots` (next to this file) builds and runs it under a virtual display.
//
//   window-screenshots FOLDER

#include "ProductInstaller/Gtk/PIGtkDialogPresenter.h"
#include "ProductInstaller/Gtk/PIMainMenu.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "ProductInstaller/Gtk/WebContent/PIWebContent.h"
#include "ProductInstaller/Gtk/WebContent/PIWebView.h"
#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"
#include "ProductInstaller/Gtk/Widgets/PIResources.h"
#include "ProductInstaller/Localization/Localized.h"
#include "Support/Bundle.h"
#include "Support/PropertyList.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/Gtk/MainLoop.h"
#include "tests/Gtk/WidgetRendering.h"

#include <gtkmm/init.h>

#include <cstdio>
#include <filesystem>

namespace {

double now = 100;

// Runs the window's animations to the given moment.
void advance(Gtk::Window& window, double seconds)
{
    const double step = 0.05;
    for (double done = 0; done < seconds; done += step) {
        now += step;
        runFrames(window, 1);
    }
}

// A bundle as the installer's, whose promotional page is the simulator's.
std::optional<Bundle> screenshotBundle(const std::filesystem::path& folder, const ServicesSimulator& simulator)
{
    const std::filesystem::path bundle = folder / "Demo Installer.app";
    const std::filesystem::path resources = bundle / "Contents/Resources";
    std::filesystem::create_directories(resources);
    std::filesystem::copy_file(PI_SOURCE_DIR "/ProductInstaller/Resources/Pictures/Loading.png",
                               resources / "Loading.png");
    std::filesystem::create_directories(resources / "Carousel");
    for (const auto& entry :
         std::filesystem::directory_iterator(PI_SOURCE_DIR "/ProductInstaller/Resources/Carousel")) {
        if (entry.path().extension() == ".png")
            std::filesystem::copy_file(entry.path(), resources / "Carousel" / entry.path().filename());
    }
    const PlistDictionary info = {
        {"CFBundleName", "Demo Installer"},
        {"CFBundleShortVersionString", "1.0.0"},
        {"BannerJumpURL", simulator.baseURL() + "pages/banner"},
    };
    if (!writePropertyListAtomically(bundle / "Contents/Info.plist", PlistValue(info)).empty())
        return std::nullopt;
    return Bundle::open(bundle);
}

bool save(Gtk::Widget& content, const std::filesystem::path& path)
{
    runFrames(content, 2);
    bool saved = WidgetRendering(content).save(path.string());
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-screenshots FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    ::setenv("GDK_DEBUG", "gl-disable", 0);
    ::setenv("GSK_RENDERER", "cairo", 0);
    ::setenv("GTK_A11Y", "none", 0);
    if (!gtk_init_check()) {
        std::fprintf(stderr, "window-screenshots: no display\n");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    PIAnimation::setClockForTesting([] { return now; });
    PIResources::setPicturesFolder(PI_SOURCE_DIR "/ProductInstaller/Resources/Pictures");

    PIMainWindow::Configuration configuration;
    configuration.title = "Demo Installer";
    configuration.privacyPolicyURL = URL::fromString("http://127.0.0.1:8105/pages/privacy");
    configuration.userAgreementURL = URL::fromString("http://127.0.0.1:8105/pages/agreement");
    PIMainWindow window(configuration);
    PIMainMenu menu(window, configuration.title, {});
    window.menuButton().set_menu_model(menu.menu());
    PIGtkDialogPresenter dialogs(window.sheets());

    const std::filesystem::path work = std::filesystem::temp_directory_path() / "window-screenshots";
    std::filesystem::remove_all(work);
    SimulatorOptions options;
    options.folder = work / "services";
    ServicesSimulator simulator(options);
    PIWebView* promotion = nullptr;
    std::optional<Bundle> bundle;
    if (simulator.start().empty() && (bundle = screenshotBundle(work, simulator))) {
        attachWebContent(window, *bundle);
        promotion = dynamic_cast<PIWebView*>(&window.promotionalView());
    } else {
        std::fprintf(stderr, "window-screenshots: no web content, the placeholders show\n");
    }
    present(window);
    window.set_focus(*window.get_child()); // no focus ring in the pictures
    Gtk::Widget& content = *window.get_child();
    runFor(std::chrono::milliseconds(1000)); // the carousel marks its first dot
    bool saved = save(content, folder / "welcome.png");

    window.showProgressPanel();
    window.showProgressBox();
    window.setStageText(localized("Downloading"));
    window.startSpotAnimation();
    window.setProgressValue(42.5);
    window.setProgressText("42.5%");
    if (promotion != nullptr) {
        // The page loads, drops its placeholder and shows its content.
        runUntil([promotion] { return promotion->isPlaying(); }, std::chrono::seconds(20));
        runFor(std::chrono::milliseconds(2000));
    }
    advance(window, 2.6); // two of the three dots have risen
    saved = save(content, folder / "progress.png") && saved;

    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setTitle(localized("An error occurred during installation."));
    dialog->setMessage(localized("Please make sure you have Internet connection and try again."));
    for (const char* title : {"Try Again", "Direct Download", "Close"})
        dialog->addAction(localized(title), "", nullptr);
    dialogs.beginSheet(dialog);
    window.stopSpotAnimation();
    advance(window, 0.4);
    window.set_focus(*window.get_child());
    saved = save(content, folder / "dialog.png") && saved;

    dialogs.endAllSheets();
    PIAnimation::setClockForTesting({});
    simulator.stop();
    std::filesystem::remove_all(work);
    return saved ? 0 : 1;
}
