#include "ProductInstaller/Gtk/Widgets/PITextLink.h"

#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PIActivation.h"
#include "ProductInstaller/Gtk/Widgets/PISnapshot.h"

#include <gtk/gtk.h>

namespace {

void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "pitextlink");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_LINK);
    PIActivation::installOnClass(widgetClass, {GDK_KEY_Return, GDK_KEY_ISO_Enter, GDK_KEY_KP_Enter});
}

constexpr double ringRadius = 3;

} // namespace

PITextLink::PITextLink(std::string text, std::string address, const Gdk::RGBA& color)
    : Glib::ObjectBase("PITextLink"), Glib::ExtraClassInit(classInit), text_(std::move(text)),
      address_(std::move(address)), color_(color)
{
    set_focusable(true);
    gtk_widget_set_cursor_from_name(gobj(), "pointer");
    PIAccessibility::setLabel(*this, text_);
    PIAccessibility::setDescription(*this, address_);
    PIActivation::connect(*this, [this] { open(); });

    // Opened on the release over the link, as links are; the link takes the keyboard focus
    // first, so that it has it again when what it opened is closed.
    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_released().connect([this](int, double x, double y) {
        if (!contains(x, y))
            return;
        grab_focus();
        open();
    });
    add_controller(click_);

    PIActivation::redrawOnFocusChange(*this);
}

PITextLink::~PITextLink()
{
    if (gobj() != nullptr)
        remove_controller(click_); // its handler reaches into this object
}

void PITextLink::setSegments(std::vector<Segment> segments, int underlineThickness)
{
    segments_ = std::move(segments);
    underlineThickness_ = underlineThickness;
    queue_draw();
}

void PITextLink::open()
{
    if (!action_)
        return;
    auto action = action_; // opening may replace the action or let the link go
    action();
}

void PITextLink::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                               int& naturalBaseline) const
{
    // The text's view gives the link the place of its words.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

bool PITextLink::contains_vfunc(double x, double y) const
{
    for (const Segment& segment : segments_) {
        const Gdk::Rectangle& r = segment.bounds;
        if (x >= r.get_x() && x < r.get_x() + r.get_width() && y >= r.get_y() && y < r.get_y() + r.get_height())
            return true;
    }
    return false;
}

void PITextLink::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    for (const Segment& segment : segments_) {
        const Gdk::Rectangle& r = segment.bounds;
        PISnapshot::appendRoundedRect(snapshot, r.get_x(), segment.underlineY, r.get_width(), underlineThickness_, 0,
                                      color_);
        if (has_visible_focus())
            PISnapshot::appendFocusRing(snapshot, r.get_x(), r.get_y(), r.get_width(), r.get_height(), ringRadius, 0);
    }
}
