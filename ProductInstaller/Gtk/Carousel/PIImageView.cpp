/*
 * Shows a picture and lets the user move the window by dragging it. The drag gesture reports each
 * primary-button drag: its begin clears `moving_`, and its updates go to `dragged`, which hands
 * the move to the window manager once the pointer has gone far enough. `moving_` then keeps
 * further updates of that drag from starting a second move.
 */
#include "ProductInstaller/Gtk/Carousel/PIImageView.h"

#include <gdkmm/texture.h>
#include <gtk/gtk.h>

PIImageView::PIImageView(const Glib::RefPtr<Gdk::Pixbuf>& picture) : drag_(Gtk::GestureDrag::create())
{
    set_content_fit(Gtk::ContentFit::FILL);
    set_can_shrink(true);
    // A null picture leaves the widget empty, but it can still be dragged.
    if (picture) {
        set_paintable(Gdk::Texture::create_for_pixbuf(picture));
    }
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double, double) { moving_ = false; });
    drag_->signal_drag_update().connect([this](double x, double y) { dragged(x, y); });
    add_controller(drag_);
}

PIImageView::~PIImageView()
{
    if (gobj() != nullptr) {
        remove_controller(drag_); // the GTK object may outlive this one
    }
}

void PIImageView::dragged(double offsetX, double offsetY)
{
    double startX = 0;
    double startY = 0;
    // The order matters: `get_start_point` fills in the press point that the threshold check then
    // reads. Small movements stay below the desktop's drag threshold and count as a click.
    if (moving_ || !mouseDownCanMoveWindow() || !drag_->get_start_point(startX, startY) ||
        !gtk_drag_check_threshold(GTK_WIDGET(gobj()), static_cast<int>(startX), static_cast<int>(startY),
                                  static_cast<int>(startX + offsetX), static_cast<int>(startY + offsetY))) {
        return;
    }
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(gobj()));
    GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
    if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) {
        return;
    }
    // The press point in the surface's coordinates, where the window manager takes over.
    graphene_point_t inPicture = GRAPHENE_POINT_INIT(static_cast<float>(startX), static_cast<float>(startY));
    graphene_point_t inNative;
    if (!gtk_widget_compute_point(GTK_WIDGET(gobj()), GTK_WIDGET(native), &inPicture, &inNative)) {
        return;
    }
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(native, &surfaceX, &surfaceY);
    // Set only once all checks have passed, so a drag that returned early is tried again at its
    // next update.
    moving_ = true;
    GtkGesture* gesture = GTK_GESTURE(drag_->gobj());
    GdkEvent* event =
        gtk_gesture_get_last_event(gesture, gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture)));
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), drag_->get_device()->gobj(), GDK_BUTTON_PRIMARY,
                            inNative.x + surfaceX, inNative.y + surfaceY,
                            event != nullptr ? gdk_event_get_time(event) : GDK_CURRENT_TIME);
}
