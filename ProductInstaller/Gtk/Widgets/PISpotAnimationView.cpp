/*
 * Runs a four-step cycle of three dots on the widget's frame clock. The tick callback watches for
 * the next due time and starts a step; the step moves the dots between two copies of their state,
 * and its completion advances the count that picks the next step. A step therefore has to end
 * before the next one is due, as 0.5 s within 1 s does.
 */
#include "ProductInstaller/Gtk/Widgets/PISpotAnimationView.h"

#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "ProductInstaller/Gtk/Widgets/PISnapshot.h"

#include <gtk/gtk.h>

namespace {

void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "pispotanimationview");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_IMG);
}

} // namespace

PISpotAnimationView::PISpotAnimationView() : Glib::ObjectBase("PISpotAnimationView"), Glib::ExtraClassInit(classInit)
{
    set_overflow(Gtk::Overflow::HIDDEN); // the dots wait below the view, out of sight
    PIAccessibility::setBusy(*this, false);
}

PISpotAnimationView::~PISpotAnimationView()
{
    if (gobj() != nullptr) // a view that went with its window has lost its timer with it
        stop();
}

void PISpotAnimationView::size_allocate_vfunc(int width, int height, int baseline)
{
    Gtk::Widget::size_allocate_vfunc(width, height, baseline);
    // The dots are placed once the view has its size, and again when it changes while they
    // wait below it.
    if (!laidOut_ || (!step_.isRunning() && displayCount_ == 0)) {
        laidOut_ = true;
        relayoutSpotLayers();
    }
}

void PISpotAnimationView::relayoutSpotLayers()
{
    const double width = get_width();
    const double height = get_height();
    // At 300 by 20 a column is 100 wide and the offset 40, so the dots stand at x 40, 140 and 240.
    // Opacity is left alone: 1 in the first cycle, 0 after a glide.
    const double column = width / 3;
    const double offset = (column - height) * 0.5;
    for (int k = 0; k < 3; ++k) {
        spots_[k].x = k * column + offset;
        spots_[k].y = height; // just below the bottom edge
        spots_[k].size = height;
    }
    queue_draw();
}

void PISpotAnimationView::start()
{
    // A second start must not leave an earlier tick callback running. The first step comes a full
    // interval later.
    stop();
    nextFire_ = PIAnimation::now() + timerInterval;
    tickId_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        double now = PIAnimation::now();
        if (now >= nextFire_) {
            // Due at 5 and seen at 7.3, the next time becomes 8 and one step runs.
            while (nextFire_ <= now) // a late timer fires once and keeps its rhythm
                nextFire_ += timerInterval;
            performTimerAction();
        }
        return true;
    });
    PIAccessibility::setBusy(*this, true);
}

void PISpotAnimationView::stop()
{
    // Only the timer ends here; a step under way is not cancelled.
    if (tickId_ != 0) {
        remove_tick_callback(tickId_);
        tickId_ = 0;
    }
    PIAccessibility::setBusy(*this, false);
}

void PISpotAnimationView::performTimerAction()
{
    const double height = get_height();
    std::array<Spot, 3> from = spots_;
    std::array<Spot, 3> to = spots_;
    if (displayCount_ < 3) {
        Spot& spot = to[static_cast<std::size_t>(displayCount_)];
        // The size is the height at the last placing of the dots, so y is 0 unless the height has
        // changed since: a size of 20 in a height of 30 gives 5.
        spot.y = (height - spot.size) * 0.5;
        spot.opacity = 1.0;
    } else {
        for (Spot& spot : to) {
            // All three end in the first dot's row just past the right edge, where the view's
            // clipping hides them.
            spot = from[0];
            spot.x = get_width();
            spot.opacity = 0.0;
        }
    }
    step_.start(
        *this, stepDuration,
        [this, from, to](double fraction) {
            for (std::size_t k = 0; k < spots_.size(); ++k) {
                spots_[k].x = from[k].x + (to[k].x - from[k].x) * fraction;
                spots_[k].y = from[k].y + (to[k].y - from[k].y) * fraction;
                spots_[k].opacity = from[k].opacity + (to[k].opacity - from[k].opacity) * fraction;
            }
            queue_draw();
        },
        [this] {
            if (displayCount_ == 3) {
                displayCount_ = 0;
                relayoutSpotLayers(); // back below their columns at once, still transparent
            } else {
                ++displayCount_;
            }
        });
}

void PISpotAnimationView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const Gdk::RGBA grey = colorWithRGB(0x666666);
    for (const Spot& spot : spots_) {
        Gdk::RGBA color = grey;
        color.set_alpha(spot.opacity);
        PISnapshot::appendCircle(snapshot, spot.x, spot.y, spot.size, color);
    }
}
