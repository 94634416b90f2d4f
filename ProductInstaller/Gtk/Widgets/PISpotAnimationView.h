#pragma once

#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"

#include <glibmm/extraclassinit.h>
#include <gtkmm/widget.h>

#include <array>

// The waiting animation: three grey dots in three columns. Once a second one step runs for
// half a second: the first, second and third dot rise from below the view into its middle,
// then all three glide off to the right edge together and fade out, and the cycle begins
// again from below (the dots now also fading in as they rise).
class PISpotAnimationView : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    // A dot as shown now: its square frame (top-left origin) and its opacity.
    struct Spot {
        double x = 0;
        double y = 0;
        double size = 0;
        double opacity = 1;
    };

    PISpotAnimationView();
    ~PISpotAnimationView() override;

    // The once-a-second timer; the step count and the dots are kept across stop and start.
    void start();
    void stop();
    bool isRunning() const { return tickId_ != 0; }

    int displayCount() const { return displayCount_; }
    const std::array<Spot, 3>& spots() const { return spots_; }

    static constexpr double timerInterval = 1.0;
    static constexpr double stepDuration = 0.5;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void relayoutSpotLayers();
    void performTimerAction();

    std::array<Spot, 3> spots_;
    int displayCount_ = 0;
    guint tickId_ = 0;
    double nextFire_ = 0;
    PIAnimation step_;
    bool laidOut_ = false;
};
