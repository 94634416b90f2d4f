// Demo: the product the demo installer installs. It shows what it was started with: in a
// small window when there is a display, else as one line on standard output.
//
// DEMO_ARGV_FILE=PATH  also writes its arguments to PATH, as a JSON array of texts.
// DEMO_CLOSE_WHEN_SHOWN=1  closes the window as soon as it has been shown (for checks under
//                          a virtual display).

#include "demo/product/DemoLaunchArgument.h"
#include "Support/AtomicFile.h"

#include <gtk/gtk.h>
#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

class DemoWindow : public Gtk::Window {
public:
    explicit DemoWindow(const std::vector<std::string>& arguments)
    {
        set_title("Demo");
        set_default_size(520, 340);

        box_.set_margin(18);
        box_.set_spacing(10);
        title_.set_markup("<span size=\"x-large\" weight=\"bold\">Demo is running</span>");
        title_.set_halign(Gtk::Align::START);
        box_.append(title_);

        summary_.set_text(arguments.empty() ? "Started without an argument." : "Started with:");
        summary_.set_halign(Gtk::Align::START);
        box_.append(summary_);

        std::string details;
        for (const auto& argument : arguments) {
            auto read = readLaunchArgument(argument);
            if (!details.empty()) {
                details += "\n\n";
            }
            switch (read.kind) {
            case DemoLaunchArgument::Kind::LaunchParameter:
                details += "Launch parameter:\n" + read.json;
                break;
            case DemoLaunchArgument::Kind::BrokenParameter:
                details += "Launch parameter (" + read.problem + "):\n" + read.argument;
                break;
            case DemoLaunchArgument::Kind::Text:
                details += "Text:\n" + read.argument;
                break;
            }
        }
        details_.set_text(details);
        details_.set_selectable(true);
        details_.set_wrap(true);
        details_.set_xalign(0);
        details_.set_yalign(0);
        details_.add_css_class("monospace");
        scroller_.set_child(details_);
        scroller_.set_vexpand(true);
        box_.append(scroller_);

        quit_.set_label("Quit");
        quit_.set_halign(Gtk::Align::END);
        quit_.signal_clicked().connect([this] { close(); });
        box_.append(quit_);
        set_child(box_);
        // Focus on the button, so that the text is not shown selected.
        set_focus(quit_);
    }

private:
    Gtk::Box box_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_;
    Gtk::Label summary_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Label details_;
    Gtk::Button quit_;
};

int showWindow(const std::vector<std::string>& arguments)
{
    auto application = Gtk::Application::create("com.folvane.demo", Gio::Application::Flags::NON_UNIQUE);
    const bool closeWhenShown = environmentFlag("DEMO_CLOSE_WHEN_SHOWN");
    application->signal_activate().connect([&] {
        auto* window = new DemoWindow(arguments);
        application->add_window(*window);
        window->signal_hide().connect([window] { delete window; });
        if (closeWhenShown) {
            window->signal_map().connect([window] {
                Glib::signal_timeout().connect_once([window] {
                    std::cout << "Demo window shown" << std::endl;
                    window->close();
                }, 200);
            });
        }
        window->present();
    });
    // The arguments are the product's own; GTK is not to read them as files to open.
    char* programOnly[] = {const_cast<char*>("Demo"), nullptr};
    return application->run(1, programOnly);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const char* file = std::getenv("DEMO_ARGV_FILE"); file != nullptr && file[0] != '\0') {
        const std::string list = nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (auto failure = writeFileAtomically(file, list + "\n"); !failure.empty()) {
            std::cerr << "Demo: cannot write " << file << ": " << failure << "\n";
        }
    }
    std::cout << describeLaunch(arguments) << std::endl;
    if (gtk_init_check()) {
        return showWindow(arguments);
    }
    return 0;
}
