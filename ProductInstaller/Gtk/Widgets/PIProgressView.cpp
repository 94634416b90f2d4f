/*
 * Keeps a value and its range and eases a rounded fill towards them. Each setter stores its number
 * and runs the same update, which tells assistive technologies first and then animates the shown
 * fraction from where it stands to the new target. Drawing cuts that fraction to the track.
 */
#include "ProductInstaller/Gtk/Widgets/PIProgressView.h"

#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PISnapshot.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>

namespace {

void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "piprogressview");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_PROGRESS_BAR);
}

} // namespace

PIProgressView::PIProgressView()
    : Glib::ObjectBase("PIProgressView"), Glib::ExtraClassInit(classInit), trackColor_(colorWithRGB(0x000000, 0.24)),
      tintColor_(colorWithRGB(0x007BFF)), appliedTrackColor_(trackColor_), appliedTintColor_(tintColor_)
{
    valueChanged();
}

void PIProgressView::setDoubleValue(double value)
{
    doubleValue_ = value;
    valueChanged();
}

void PIProgressView::setMinValue(double value)
{
    minValue_ = value;
    valueChanged();
}

void PIProgressView::setMaxValue(double value)
{
    maxValue_ = value;
    valueChanged();
}

// With the initial range of 0 to 100, a value of 25 gives 0.25. A maximum of 0 makes the division
// infinite or NaN, and the fill then aims for 0.
double PIProgressView::targetFraction() const
{
    double fraction = (doubleValue_ + minValue_) / maxValue_;
    return std::isfinite(fraction) ? fraction : 0.0;
}

void PIProgressView::valueChanged()
{
    // The value as the share of the range it has covered, as the window's percentage shows it.
    const double range = maxValue_ - minValue_;
    const double percentage = range != 0 ? (doubleValue_ - minValue_) / range * 100.0 : 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", std::isfinite(percentage) ? percentage : 0.0);
    PIAccessibility::setRange(*this, minValue_, maxValue_, doubleValue_, text);
    PIAccessibility::setDescription(*this, text);

    // Starting from the fraction on screen keeps the fill from jumping when a value comes during a
    // move.
    double from = shownFraction_;
    double to = targetFraction();
    if (from == to)
        return;
    animation_.start(*this, valueAnimationDuration, [this, from, to](double fraction) {
        shownFraction_ = from + (to - from) * fraction;
        queue_draw();
    });
}

void PIProgressView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const double width = get_width();
    const double height = get_height();
    PISnapshot::appendRoundedRect(snapshot, 0, 0, width, height, cornerRadius, appliedTrackColor_);
    // The fraction may lie outside 0 to 1: 1.5 fills the whole width, and a negative one draws no
    // fill.
    double fill = std::clamp(shownFraction_, 0.0, 1.0) * width;
    if (fill > 0)
        PISnapshot::appendRoundedRect(snapshot, 0, 0, fill, height, cornerRadius, appliedTintColor_);
}
