#pragma once

#include "ProductInstaller/Gtk/Carousel/PIImageView.h"
#include "ProductInstaller/Gtk/Carousel/PILatticeView.h"
#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"
#include "Support/Bundle.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <filesystem>
#include <memory>
#include <vector>

// The pictures of the bundle's "Carousel" resource folder, one at a time, sliding in from the
// right or the left, with a row of page dots along the bottom edge. Pointing at a dot shows its
// picture; a click on a picture (not in the top 30 points, and not after a drag) opens the
// configuration's banner address in the browser. With `start` the pictures also change by
// themselves every 5 seconds, standing still while the pointer is over them.
class PICarouselView : public Gtk::Widget, private PILatticeViewDelegate {
public:
    static constexpr double slideDuration = 0.8;
    static constexpr double latticeSelectionDelay = 0.4;
    static constexpr double carouselInterval = 5.0;
    static constexpr int latticeBottom = 5;
    static constexpr int latticeHeight = 8;
    static constexpr int clickIgnoredTop = 30;

    struct Rectangle {
        int x;
        int y;
        int width;
        int height;
        bool operator==(const Rectangle&) const = default;
    };

    // Loads the pictures of the bundle's Resources/Carousel (in the order the folder lists
    // them) for a carousel of that size.
    PICarouselView(int width, int height, Bundle bundle = Bundle::main());
    ~PICarouselView() override;

    // The files of a folder that load as pictures, in the order the folder lists them.
    static std::vector<Glib::RefPtr<Gdk::Pixbuf>> picturesIn(const std::filesystem::path& folder);
    // The part of a w × h picture that fills a W × H frame: the full height or the full width,
    // centred.
    static Rectangle sourceRectangle(int width, int height, int pictureWidth, int pictureHeight);
    // That part of the picture, drawn as a new W × H picture.
    static Glib::RefPtr<Gdk::Pixbuf> resizeImage(const Glib::RefPtr<Gdk::Pixbuf>& picture, int width, int height);

    // New picture views (a picture whose shape is not the carousel's is cropped to it) and dots.
    void reloadImageviews(const std::vector<Glib::RefPtr<Gdk::Pixbuf>>& pictures);

    void start();
    void stop();
    void next();
    void previous();
    void jump(long index);
    // Slides to the picture; it comes in from the right when `forceRightward` is set or the
    // index is above the current one.
    void jump(long index, bool forceRightward);
    void performTimerAction();
    void updateLatticeSelected(long index);

    const std::vector<std::unique_ptr<PIImageView>>& imageViews() const { return imageViews_; }
    PILatticeView& latticeView() { return latticeView_; }
    long currentIndex() const { return currentIndex_; }
    bool isAnimating() const { return isAnimating_; }
    bool isAllowedCarousel() const { return isAllowedCarousel_; }
    bool isMouseDragging() const { return isMouseDragging_; }
    bool hasTimer() const { return timer_.isRunning(); }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void latticeViewSelectedDidChange(PILatticeView& latticeView, long index) override;
    void releaseChildren();
    void scheduleTimer();
    void pointerEntered();
    void pointerLeft();
    void released(double x, double y);
    // The picture views that are children now, left to right.
    void showOnly(std::vector<PIImageView*> views);

    const int width_;
    const int height_;
    const Bundle bundle_;
    std::vector<std::unique_ptr<PIImageView>> imageViews_;
    std::vector<PIImageView*> shown_;
    PILatticeView latticeView_;
    Glib::RefPtr<Gtk::EventControllerMotion> tracker_;
    Glib::RefPtr<Gtk::GestureDrag> clicks_;
    long currentIndex_ = 0;
    bool isAllowedCarousel_ = false;
    bool isAnimating_ = false;
    bool isMouseDragging_ = false;
    // While sliding: where the strip of the two pictures stands, 0 (left picture shown) to -1
    // (right picture shown), in carousel widths.
    double stripOffset_ = 0;
    // On the carousel's frame clock: the timer and the delays wait while it is not on screen.
    PIAnimation timer_;
    PIAnimation slide_;
    PIAnimation latticeUpdate_;
    sigc::connection destroyed_;
};
