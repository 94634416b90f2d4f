/*
 * Runs a small GTK application that shows one window and returns its exit status when that window
 * closes. DemoShowWindow checks the display, packs its arguments into a WindowContent and starts
 * the main loop; GTK then calls activate, which builds the widgets from that content. The content
 * lives on the stack of DemoShowWindow, which is sound because g_application_run blocks until the
 * application ends.
 */
#include "demo/product/DemoWindow.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace {

struct WindowContent {
    std::string summary;
    std::string details;
    bool closeWhenShown = false;
};

GtkWidget* label(const char* text)
{
    GtkWidget* widget = gtk_label_new(text);
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    return widget;
}

// Runs inside g_application_run, on the "activate" signal. `data` is the caller's WindowContent
// and is only read.
void activate(GtkApplication* application, gpointer data)
{
    const auto* content = static_cast<const WindowContent*>(data);
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Demo");
    gtk_window_set_default_size(GTK_WINDOW(window), 520, 340);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_margin_start(box, 18);
    gtk_widget_set_margin_end(box, 18);
    gtk_widget_set_margin_top(box, 18);
    gtk_widget_set_margin_bottom(box, 18);

    // Created empty, because the text is set as markup on the next line.
    GtkWidget* title = label(nullptr);
    gtk_label_set_markup(GTK_LABEL(title), "<span size=\"x-large\" weight=\"bold\">Demo is running</span>");
    gtk_box_append(GTK_BOX(box), title);
    gtk_box_append(GTK_BOX(box), label(content->summary.c_str()));

    GtkWidget* details = label(content->details.c_str());
    gtk_label_set_selectable(GTK_LABEL(details), TRUE);
    gtk_label_set_wrap(GTK_LABEL(details), TRUE);
    gtk_label_set_xalign(GTK_LABEL(details), 0);
    gtk_label_set_yalign(GTK_LABEL(details), 0);
    gtk_widget_add_css_class(details, "monospace");
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), details);
    // The scroller takes the spare height, so long details scroll and the button stays at the
    // bottom.
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_box_append(GTK_BOX(box), scroller);

    GtkWidget* quit = gtk_button_new_with_label("Quit");
    gtk_widget_set_halign(quit, GTK_ALIGN_END);
    // The swapped form passes the window, not the button, as the first argument, which is what
    // gtk_window_close expects.
    g_signal_connect_swapped(quit, "clicked", G_CALLBACK(gtk_window_close), window);
    gtk_box_append(GTK_BOX(box), quit);
    gtk_window_set_child(GTK_WINDOW(window), box);
    // Focus on the button, so that the text is not shown selected.
    gtk_window_set_focus(GTK_WINDOW(window), quit);

    if (content->closeWhenShown) {
        // "map" fires when the window is being put on the display; the close waits another 200 ms.
        // The line is flushed at once, so a process reading a pipe sees it before the exit.
        g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* shown, gpointer) {
                             g_timeout_add_once(
                                 200,
                                 [](gpointer mapped) {
                                     std::printf("Demo window shown\n");
                                     std::fflush(stdout);
                                     gtk_window_close(GTK_WINDOW(mapped));
                                 },
                                 shown);
                         }),
                         nullptr);
    }
    gtk_window_present(GTK_WINDOW(window));
}

} // namespace

// Both texts must be non-null, as they are copied into std::string.
extern "C" __attribute__((visibility("default"))) int DemoShowWindow(const char* summary, const char* details,
                                                                     int closeWhenShown)
{
    // Stops the build when this signature and the pointer type that callers cast to drift apart.
    static_assert(std::is_same_v<decltype(&DemoShowWindow), DemoWindowEntry>);
    // Reports a missing display as a return value, leaving the caller to go on without a window.
    if (!gtk_init_check()) {
        return demoWindowCannotOpen;
    }
    WindowContent content{summary, details, closeWhenShown != 0};
    // Non-unique, so each start opens its own window instead of handing over to an instance
    // already running.
    GtkApplication* application = gtk_application_new("com.folvane.demo", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(activate), &content);
    // The arguments are the product's own; GTK is not to read them as files to open.
    char program[] = "Demo";
    char* programOnly[] = {program, nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, programOnly);
    g_object_unref(application);
    return status;
}
