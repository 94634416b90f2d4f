/*
 * Gives a custom widget class one press signal and leads both the keys and an action into it. The
 * class setup registers the signal, binds the keys and adds an action that activates the widget,
 * which emits the same signal and so runs the connected handlers. The class must therefore be set
 * up before a handler is connected to one of its widgets.
 */
#include "ProductInstaller/Gtk/Widgets/PIActivation.h"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

namespace PIActivation {

namespace {

constexpr const char* actionName = "click";

void activated(GtkWidget*, gpointer handler)
{
    (*static_cast<std::function<void()>*>(handler))();
}

// GLib calls this when the connection's closure goes; it ends the heap copy made in connect.
void freeHandler(gpointer handler, GClosure*)
{
    delete static_cast<std::function<void()>*>(handler);
}

} // namespace

void installOnClass(GtkWidgetClass* widgetClass, std::initializer_list<unsigned int> keys)
{
    guint activate = g_signal_new("activate", G_TYPE_FROM_CLASS(widgetClass),
                                  static_cast<GSignalFlags>(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION), 0, nullptr, nullptr,
                                  nullptr, G_TYPE_NONE, 0);
    gtk_widget_class_set_activate_signal(widgetClass, activate);
    for (guint key : keys)
        gtk_widget_class_add_binding_signal(widgetClass, key, static_cast<GdkModifierType>(0), "activate", nullptr);
    gtk_widget_class_install_action(widgetClass, actionName, nullptr,
                                    [](GtkWidget* widget, const char*, GVariant*) { gtk_widget_activate(widget); });
}

void connect(Gtk::Widget& widget, std::function<void()> handler)
{
    g_signal_connect_data(widget.gobj(), "activate", G_CALLBACK(activated),
                          new std::function<void()>(std::move(handler)), freeHandler, GConnectFlags(0));
}

// Only the action is switched: the bound keys emit the signal without it, so PIButton also checks
// its state in its handler.
void setEnabled(Gtk::Widget& widget, bool enabled)
{
    gtk_widget_action_set_enabled(widget.gobj(), actionName, enabled);
}

void redrawOnFocusChange(Gtk::Widget& widget)
{
    widget.signal_state_flags_changed().connect([&widget](Gtk::StateFlags previous) {
        // Other flags are masked out, so the pointer entering the widget causes no redraw here.
        const auto focus = Gtk::StateFlags::FOCUSED | Gtk::StateFlags::FOCUS_VISIBLE;
        if ((previous & focus) != (widget.get_state_flags() & focus))
            widget.queue_draw();
    });
}

} // namespace PIActivation
