#pragma once

#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"

#include <gdkmm/rgba.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/progressbar.h>

// A flat progress bar: a rounded track with a rounded fill above it, from the left edge.
// The fill is ((value + minValue) ÷ maxValue) of the width, unclamped but cut at the bar's
// edges; a new value is reached in 0.25 s.
//
// It draws itself but is a GTK progress bar underneath: GTK gives only its own range widgets
// the interface through which screen readers read a value. They read the range, the value and
// the value as a percentage text (also its description, which they show with the value).
class PIProgressView : public Glib::ExtraClassInit, public Gtk::ProgressBar {
public:
    PIProgressView();

    void setDoubleValue(double value);
    double doubleValue() const { return doubleValue_; }
    void setMinValue(double value);
    double minValue() const { return minValue_; }
    void setMaxValue(double value);
    double maxValue() const { return maxValue_; }

    // Stored only: the bar keeps the colours it was set up with.
    void setTrackColor(const Gdk::RGBA& color) { trackColor_ = color; }
    const Gdk::RGBA& trackColor() const { return trackColor_; }
    void setTintColor(const Gdk::RGBA& color) { tintColor_ = color; }
    const Gdk::RGBA& tintColor() const { return tintColor_; }

    // The part of the width the fill covers now (it moves towards the value).
    double shownFraction() const { return shownFraction_; }

    static constexpr double cornerRadius = 4.0;
    static constexpr double valueAnimationDuration = 0.25;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double targetFraction() const;
    void valueChanged();

    double doubleValue_ = 0;
    double minValue_ = 0;
    double maxValue_ = 100;
    Gdk::RGBA trackColor_;
    Gdk::RGBA tintColor_;
    Gdk::RGBA appliedTrackColor_;
    Gdk::RGBA appliedTintColor_;
    double shownFraction_ = 0;
    PIAnimation animation_;
};
