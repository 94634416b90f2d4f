/*
 * Draws a flat button and turns pointer and keyboard input into one action call. Pointer handlers
 * pick a fill and border from the style's colour set and store them through showColors, which asks
 * for a redraw; the snapshot then paints those stored colours, the title and the focus ring. A
 * pointer press sends the action at once, while a key or an assistive press arrives through
 * PIActivation and changes no colour. Both end in sendAction, which needs an action and a living
 * target.
 */
#include "ProductInstaller/Gtk/Widgets/PIButton.h"

#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PIActivation.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PISnapshot.h"
#include "ProductInstaller/Gtk/Widgets/PITextLayout.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

const Gdk::RGBA clear(0.0, 0.0, 0.0, 0.0);

// Runs once for the GTK class, not per button, so what is set here holds for all buttons.
void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "pibutton");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_BUTTON);
    PIActivation::installOnClass(widgetClass, {GDK_KEY_Return, GDK_KEY_ISO_Enter, GDK_KEY_KP_Enter, GDK_KEY_space,
                                               GDK_KEY_KP_Space});
}

// An unknown style hands back the current colours, so applyDefaultAppearance leaves the button
// looking as it did.
PIButton::Colors styleColors(long style, const PIButton::Colors& current)
{
    const Gdk::RGBA disabled = colorWithRGB(0x000000, 0.08);
    switch (style) {
    case 0:
        // The normal fill is a shade deeper than the original 0x007BFF, which left white
        // titles at 3.98:1, below the 4.5:1 that text needs.
        return {colorWithRGB(primaryBlue),
                colorWithRGB(0x006BDE),
                colorWithRGB(0x005CBE),
                disabled,
                clear,
                clear,
                clear,
                clear};
    case 1:
        return {colorWithRGB(0xFFFFFF), colorWithRGB(0x000000, 0.04), colorWithRGB(0x000000, 0.08), disabled,
                colorWithRGB(0xB2B2B2), colorWithRGB(0xABABAB),       colorWithRGB(0xA4A4A4),       disabled};
    default:
        return current;
    }
}

} // namespace

// The colours start clear and the default appearance fills them in last; with a style other than 0
// or 1 the button stays transparent.
PIButton::PIButton(long customStyle)
    : Glib::ObjectBase("PIButton"), Glib::ExtraClassInit(classInit),
      customStyle_(customStyle), colors_{clear, clear, clear, clear, clear, clear, clear, clear}, fill_(clear),
      border_(clear)
{
    set_focusable(true);
    // A click leaves the keyboard focus where it was; the button can still be reached from the
    // keyboard.
    set_focus_on_click(false);

    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_pressed().connect([this](int, double, double) { mouseDown(); });
    click_->signal_released().connect([this](int, double, double) { mouseUp(); });
    // The gesture can stop without a release, which would leave the pressed look on. The check
    // keeps a stop that follows a release from repainting.
    click_->signal_stopped().connect([this] {
        if (pressed_)
            mouseUp();
    });
    add_controller(click_);
    PIActivation::connect(*this, [this] { keyboardPress(); });
    PIActivation::redrawOnFocusChange(*this);

    addMouseTrackingArea();
    applyDefaultAppearance();
}

PIButton::~PIButton()
{
    // The controllers' handlers reach into this object: they go first, so that nothing the
    // widget does while GTK takes it down (a gesture ending as it is unmapped) calls them.
    // A button that goes with its window has lost its GTK widget already.
    if (gobj() == nullptr)
        return;
    remove_controller(click_);
    removeMouseTrackingArea();
}

void PIButton::setCustomStyle(long style)
{
    customStyle_ = style;
    applyDefaultAppearance();
}

void PIButton::applyDefaultAppearance()
{
    colors_ = styleColors(customStyle_, colors_);
    if (customStyle_ == 1)
        borderWidth_ = 1.0;
    if (customStyle_ == 0 || customStyle_ == 1)
        showColors(colors_.normalFill, customStyle_ == 1 ? colors_.normalBorder : border_);
}

void PIButton::setCornerRadius(double radius)
{
    cornerRadius_ = radius;
    queue_draw();
}

// Sensitivity, the accessible action, the colours and the tracking change together; with the
// tracking gone, a pointer passing over a disabled button can't bring back the hover colours.
void PIButton::setEnabled(bool enabled)
{
    set_sensitive(enabled);
    PIActivation::setEnabled(*this, enabled);
    if (enabled) {
        showColors(colors_.normalFill, colors_.normalBorder);
        addMouseTrackingArea();
    } else {
        showColors(colors_.disabledFill, colors_.disabledBorder);
        removeMouseTrackingArea();
    }
}

void PIButton::setTitle(const std::string& title)
{
    title_.string = title;
    titleChanged();
}

void PIButton::setAttributedTitle(const PIAttributedString& title)
{
    title_ = title;
    titleChanged();
}

void PIButton::setAlternateTitle(const std::string& title)
{
    alternateTitle_.string = title;
    // A redraw is enough: measure_vfunc looks at the main title only, so a longer alternate title
    // doesn't widen the button.
    queue_draw();
}

void PIButton::setAttributedAlternateTitle(const PIAttributedString& title)
{
    alternateTitle_ = title;
    queue_draw();
}

void PIButton::setToolTip(const std::string& toolTip)
{
    set_tooltip_text(toolTip);
}

std::string PIButton::toolTip() const
{
    return get_tooltip_text();
}

void PIButton::titleChanged()
{
    // Screen readers read the title without the spaces some titles are padded with.
    const std::string& text = title_.string;
    // For "  OK  " first is 2 and last is 3, so the length is 3 - 2 + 1 = 2 and "OK" is read. An
    // empty title or one of spaces alone has no first and gives an empty label.
    auto first = text.find_first_not_of(' ');
    auto last = text.find_last_not_of(' ');
    PIAccessibility::setLabel(*this, first == std::string::npos ? "" : text.substr(first, last - first + 1));
    queue_resize();
    queue_draw();
}

void PIButton::addMouseTrackingArea()
{
    // Removing first keeps a single controller, so a repeated call doesn't make one entry run the
    // handler twice.
    removeMouseTrackingArea();
    trackingArea_ = Gtk::EventControllerMotion::create();
    trackingArea_->signal_enter().connect([this](double, double) { mouseEntered(); });
    trackingArea_->signal_leave().connect([this] { mouseExited(); });
    add_controller(trackingArea_);
}

void PIButton::removeMouseTrackingArea()
{
    if (trackingArea_) {
        remove_controller(trackingArea_);
        trackingArea_.reset();
    }
}

void PIButton::showColors(const Gdk::RGBA& fill, const Gdk::RGBA& border)
{
    fill_ = fill;
    border_ = border;
    queue_draw();
}

void PIButton::mouseEntered()
{
    isMouseEnter_ = true;
    showColors(colors_.hoverFill, colors_.hoverBorder);
}

void PIButton::mouseExited()
{
    isMouseEnter_ = false;
    showColors(colors_.normalFill, colors_.normalBorder);
}

void PIButton::mouseDown()
{
    if (!isEnabled())
        return;
    // The flag and colours are set before the action is sent, because the action may end the
    // button.
    pressed_ = true;
    showColors(colors_.pressFill, colors_.pressBorder);
    sendAction();
}

void PIButton::mouseUp()
{
    // Cleared before the check, so an action that disabled the button during its own press doesn't
    // leave it pressed; the disabled colours stay.
    pressed_ = false;
    if (!isEnabled())
        return;
    if (isMouseEnter_)
        showColors(colors_.hoverFill, colors_.hoverBorder);
    else
        showColors(colors_.normalFill, colors_.normalBorder);
}

void PIButton::keyboardPress()
{
    if (isEnabled())
        sendAction();
}

void PIButton::sendAction()
{
    // expired() is also true for a target that was never set, so such a button sends nothing.
    if (!action_ || target_.expired())
        return;
    Action action = action_; // the action may replace itself or end the button: nothing follows it
    action(*this);
}

Glib::RefPtr<Pango::Layout> PIButton::titleLayout(const PIAttributedString& title) const
{
    return PITextLayout::make(const_cast<PIButton&>(*this), title);
}

void PIButton::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                             int& naturalBaseline) const
{
    int width = 0;
    int height = 0;
    titleLayout(title_)->get_pixel_size(width, height);
    // The title with some room around it; the window's layout gives its buttons their sizes.
    minimum = orientation == Gtk::Orientation::HORIZONTAL ? width : height;
    // A title 60 pixels wide asks for 84 but may shrink to 60; the height gets no extra room.
    natural = orientation == Gtk::Orientation::HORIZONTAL ? width + 24 : height;
    // -1 tells GTK that the button has no baseline to align by.
    minimumBaseline = naturalBaseline = -1;
}

void PIButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const double width = get_width();
    const double height = get_height();
    PISnapshot::appendRoundedRect(snapshot, 0, 0, width, height, cornerRadius_, fill_);
    PISnapshot::appendRoundedBorder(snapshot, 0, 0, width, height, cornerRadius_, borderWidth_, border_);

    // A key press leaves pressed_ false, so the alternate title appears for the pointer only.
    const PIAttributedString& shown = pressed_ && !alternateTitle_.empty() ? alternateTitle_ : title_;
    if (!shown.empty())
        PITextLayout::appendCentred(snapshot, titleLayout(shown), shown.attributes.color, width, height);

    if (has_visible_focus())
        PISnapshot::appendFocusRing(snapshot, 0, 0, width, height, cornerRadius_);
}
