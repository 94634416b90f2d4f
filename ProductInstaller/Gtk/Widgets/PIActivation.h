#pragma once

#include <functional>
#include <initializer_list>

typedef struct _GtkWidgetClass GtkWidgetClass;

namespace Gtk {
class Widget;
}

// What makes a custom control pressable without the pointer: the class's "activate" signal,
// which the given keys emit while the control has the keyboard focus, and a "click" action
// through which assistive technologies press it.
namespace PIActivation {

// In the class's initialisation.
void installOnClass(GtkWidgetClass* widgetClass, std::initializer_list<unsigned int> keys);
// Runs `activated` on every press by a key or by the action, while the widget lives.
void connect(Gtk::Widget& widget, std::function<void()> activated);
// A disabled control offers no action.
void setEnabled(Gtk::Widget& widget, bool enabled);
// Redraws a control that draws its own focus ring whenever the keyboard focus comes or goes
// or the window starts showing it: GTK redraws a widget whose state changes only when its
// style depends on the state.
void redrawOnFocusChange(Gtk::Widget& widget);

} // namespace PIActivation
