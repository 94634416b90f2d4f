/*
 * Shows the pictures of the bundle's Carousel folder one at a time and slides from one to the
 * next, with a row of dots below. The timer, the dots and the next and previous calls all end in
 * jump, which puts two pictures side by side in a strip and animates stripOffset_, from which
 * size_allocate_vfunc places them. isAnimating_ lets one slide run at a time, and currentIndex_
 * changes only when a slide has ended. The carousel runs by itself after start and pauses while
 * the pointer is over it; a click without movement opens the configured banner address.
 */
#include "ProductInstaller/Gtk/Carousel/PICarouselView.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Gtk/WebContent/ChildFrame.h"
#include "ProductInstaller/Gtk/Widgets/PITextScale.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "Support/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cmath>

namespace {

constexpr double aspectTolerance = 0.1;

// Half a cosine wave, slow at both ends: 0 gives 0, 0.25 about 0.15, 0.5 gives 0.5 and 1 gives 1.
double easeInEaseOut(double fraction)
{
    return 0.5 - 0.5 * std::cos(M_PI * fraction);
}

} // namespace

PICarouselView::PICarouselView(int width, int height, Bundle bundle)
    : width_(width), height_(height), bundle_(std::move(bundle)), tracker_(Gtk::EventControllerMotion::create()),
      clicks_(Gtk::GestureDrag::create())
{
    set_overflow(Gtk::Overflow::HIDDEN);
    latticeView_.setDelegate(this);
    latticeView_.set_parent(*this);
    // GTK wants children attached with set_parent to be detached before their parent is finalized,
    // so the destroy signal releases them.
    destroyed_ = signal_destroy().connect(sigc::mem_fun(*this, &PICarouselView::releaseChildren));

    tracker_->signal_enter().connect([this](double, double) { pointerEntered(); });
    tracker_->signal_motion().connect([this](double, double) { pointerEntered(); });
    tracker_->signal_leave().connect([this] { pointerLeft(); });
    add_controller(tracker_);

    clicks_->set_button(GDK_BUTTON_PRIMARY);
    // A press starts anew: a drag that moved the window may never have seen its release.
    clicks_->signal_drag_begin().connect([this](double, double) { isMouseDragging_ = false; });
    clicks_->signal_drag_update().connect([this](double x, double y) {
        if (x != 0 || y != 0) {
            isMouseDragging_ = true;
        }
    });
    clicks_->signal_drag_end().connect([this](double x, double y) {
        double startX = 0;
        double startY = 0;
        // The gesture reports offsets from the press, so the release point is their sum: a press
        // at (100, 80) with offset (5, 0) ends at (105, 80).
        if (clicks_->get_start_point(startX, startY)) {
            released(startX + x, startY + y);
        }
    });
    add_controller(clicks_);

    const std::filesystem::path folder = bundle_.resourcesPath() / "Carousel";
    // With an error code a missing or unreadable folder counts as no folder, and the carousel
    // stays empty instead of throwing.
    std::error_code error;
    reloadImageviews(std::filesystem::is_directory(folder, error) ? picturesIn(folder)
                                                                  : std::vector<Glib::RefPtr<Gdk::Pixbuf>>{});
}

PICarouselView::~PICarouselView()
{
    // Disconnected first, so the signal cannot call into an object that is being torn down.
    destroyed_.disconnect();
    // The GTK object may outlive this one in its container: nothing may call back here.
    if (gobj() != nullptr) {
        remove_controller(tracker_);
        remove_controller(clicks_);
    }
    releaseChildren();
}

// May run on the destroy signal and again from the destructor, so each step must bear repeating.
// The animations stop first because their callbacks use the child views; shown_ is emptied so that
// a later showOnly does not detach them a second time.
void PICarouselView::releaseChildren()
{
    timer_.stop();
    slide_.stop();
    latticeUpdate_.stop();
    latticeView_.setDelegate(nullptr);
    shown_.clear();
    unparentChildren(*this);
}

std::vector<Glib::RefPtr<Gdk::Pixbuf>> PICarouselView::picturesIn(const std::filesystem::path& folder)
{
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> pictures;
    std::error_code error;
    // The order is the directory's own, which the standard leaves unspecified. An error while
    // stepping ends the loop with the pictures read so far.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        GError* failure = nullptr;
        GdkPixbuf* picture = gdk_pixbuf_new_from_file(entry->path().c_str(), &failure);
        if (picture == nullptr) {
            // A file that gdk-pixbuf cannot load is skipped. The error is freed here, as nobody
            // else owns it.
            g_clear_error(&failure);
            continue;
        }
        // The wrapper takes over the reference from the load, so no unref follows.
        pictures.push_back(Glib::wrap(picture));
    }
    return pictures;
}

// Finds the largest centred part of the picture with the frame's proportions. For a 600x400 frame
// and a 1600x800 picture the scales are 0.375 and 0.5; the larger one fills the frame, so the
// width is cut to 600 / 0.5 = 1200 and x becomes 200. A 1200x1600 picture keeps its width and is
// cut to height 800 at y 400. All sizes must be above zero.
PICarouselView::Rectangle PICarouselView::sourceRectangle(int width, int height, int pictureWidth, int pictureHeight)
{
    const float scaleX = static_cast<float>(width) / static_cast<float>(pictureWidth);
    const float scaleY = static_cast<float>(height) / static_cast<float>(pictureHeight);
    Rectangle source{0, 0, pictureWidth, pictureHeight};
    if (scaleY >= scaleX) {
        source.width = static_cast<int>(std::floor(static_cast<float>(width) / scaleY));
    } else {
        source.height = static_cast<int>(std::floor(static_cast<float>(height) / scaleX));
    }
    source.x = static_cast<int>(std::floor((pictureWidth - source.width) * 0.5));
    source.y = static_cast<int>(std::floor((pictureHeight - source.height) * 0.5));
    return source;
}

Glib::RefPtr<Gdk::Pixbuf> PICarouselView::resizeImage(const Glib::RefPtr<Gdk::Pixbuf>& picture, int width, int height)
{
    const Rectangle source = sourceRectangle(width, height, picture->get_width(), picture->get_height());
    // Shares the picture's pixels; the composite below makes the scaled copy.
    auto part = Gdk::Pixbuf::create_subpixbuf(picture, source.x, source.y, source.width, source.height);
    // The copy is opaque and fills the whole frame.
    auto opaque = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, false, 8, width, height);
    // Opaque black in RGBA order, which shows through where the picture is transparent.
    opaque->fill(0x000000ff);
    part->composite(opaque, 0, 0, width, height, 0, 0, static_cast<double>(width) / source.width,
                    static_cast<double>(height) / source.height, Gdk::InterpType::BILINEAR, 255);
    return opaque;
}

void PICarouselView::reloadImageviews(const std::vector<Glib::RefPtr<Gdk::Pixbuf>>& pictures)
{
    // Has to come before the views are destroyed, since the slide's callback holds a plain pointer
    // to one of them.
    slide_.stop();
    latticeUpdate_.stop();
    // A slide cut short must not leave this set, or jump would refuse each later move.
    isAnimating_ = false;
    // Detaches the shown views while they still exist; shown_ does not own them.
    showOnly({});
    imageViews_.clear();
    currentIndex_ = 0;
    const bool hasBounds = width_ > 0 && height_ > 0;
    for (const auto& picture : pictures) {
        Glib::RefPtr<Gdk::Pixbuf> shown = picture;
        const double pictureRatio = static_cast<double>(picture->get_width()) / picture->get_height();
        // The ratios are compared by plain difference, and hasBounds keeps a zero height out of
        // the division. In a 600x400 view (1.5) a 1550x1000 picture (1.55) is used as it is, while
        // a 4:3 picture (1.33) is cropped.
        if (hasBounds && std::abs(pictureRatio - static_cast<double>(width_) / height_) > aspectTolerance) {
            shown = resizeImage(picture, width_, height_);
        }
        imageViews_.push_back(std::make_unique<PIImageView>(shown));
    }
    latticeView_.setCount(static_cast<long>(imageViews_.size()));
    latticeView_.set_visible(imageViews_.size() >= 2);
    if (!imageViews_.empty()) {
        showOnly({imageViews_.front().get()});
    }
}

void PICarouselView::showOnly(std::vector<PIImageView*> views)
{
    // Detaches all the old views first, so a view that is in both lists can be inserted again.
    for (PIImageView* view : shown_) {
        view->unparent();
    }
    shown_ = std::move(views);
    for (PIImageView* view : shown_) {
        // Inserted before the dots, which are therefore drawn on top. The list's order is the
        // strip's order from left to right.
        view->insert_before(*this, latticeView_);
    }
    queue_allocate();
}

void PICarouselView::start()
{
    if (imageViews_.empty()) {
        return;
    }
    isAllowedCarousel_ = true;
    scheduleTimer();
}

void PICarouselView::stop()
{
    // With the flag cleared, a leaving pointer does not start the timer again. A slide already
    // under way runs to its end.
    isAllowedCarousel_ = false;
    timer_.stop();
}

void PICarouselView::scheduleTimer()
{
    // Repeats: each round schedules the next before it acts.
    timer_.start(*this, carouselInterval, {}, [this] {
        scheduleTimer();
        performTimerAction();
    });
}

void PICarouselView::performTimerAction()
{
    if (!isAllowedCarousel_ || imageViews_.empty()) {
        return;
    }
    if (currentIndex_ + 1 < static_cast<long>(imageViews_.size())) {
        jump(currentIndex_ + 1);
    } else {
        // After the last picture the first one still comes in from the right, so the automatic
        // round keeps one direction. With a single picture the index is the current one and jump
        // does nothing.
        jump(0, true);
    }
}

void PICarouselView::next()
{
    // The wrap to the first picture comes in from the left here, unlike the timer's. Without
    // pictures jump refuses the index.
    jump(currentIndex_ + 1 < static_cast<long>(imageViews_.size()) ? currentIndex_ + 1 : 0);
}

void PICarouselView::previous()
{
    jump(currentIndex_ > 0 ? currentIndex_ - 1 : static_cast<long>(imageViews_.size()) - 1);
}

void PICarouselView::jump(long index)
{
    jump(index, false);
}

void PICarouselView::jump(long index, bool forceRightward)
{
    // A jump asked for during a slide is dropped, not queued; a dot chosen meanwhile is picked up
    // when the slide ends.
    if (index < 0 || index >= static_cast<long>(imageViews_.size()) || index == currentIndex_ || isAnimating_) {
        return;
    }
    isAnimating_ = true;
    const bool fromRight = forceRightward || currentIndex_ < index;
    PIImageView* current = imageViews_[static_cast<std::size_t>(currentIndex_)].get();
    PIImageView* coming = imageViews_[static_cast<std::size_t>(index)].get();
    showOnly(fromRight ? std::vector<PIImageView*>{current, coming} : std::vector<PIImageView*>{coming, current});
    // Offsets count in view widths. From the right the strip {current, coming} moves from 0 to -1;
    // from the left {coming, current} moves from -1 to 0. Both start with the current picture in
    // view.
    const double from = fromRight ? 0.0 : -1.0;
    const double to = fromRight ? -1.0 : 0.0;
    stripOffset_ = from;

    // A jump that came from a dot finds it already selected and needs no delayed change.
    if (latticeView_.selectedIndex() != index) {
        latticeUpdate_.start(*this, latticeSelectionDelay, {}, [this, index] { updateLatticeSelected(index); });
    }
    slide_.start(
        *this, slideDuration,
        [this, from, to](double fraction) {
            stripOffset_ = from + (to - from) * easeInEaseOut(fraction);
            queue_allocate();
        },
        [this, index, coming] {
            // The dot's own change is due halfway; when both come in one frame it goes first.
            if (latticeUpdate_.isRunning()) {
                latticeUpdate_.stop();
                // Done while isAnimating_ is still set, so a jump that the dots might ask for in
                // answer is refused.
                updateLatticeSelected(index);
            }
            currentIndex_ = index;
            isAnimating_ = false;
            // The remaining view is now first in the strip; at -1 it would lie out of sight on the
            // left.
            stripOffset_ = 0;
            showOnly({coming});
            // The pointer may have chosen another dot while the slide was running.
            if (latticeView_.selectedIndex() != currentIndex_) {
                jump(latticeView_.selectedIndex());
            }
        });
}

void PICarouselView::updateLatticeSelected(long index)
{
    latticeView_.setSelectedIndex(index);
}

void PICarouselView::latticeViewSelectedDidChange(PILatticeView&, long index)
{
    jump(index);
}

void PICarouselView::pointerEntered()
{
    // Called on motion as well as on entering, so a carousel started under a resting pointer
    // pauses at its first move. The flag stays set, which tells pointerLeft to resume.
    if (isAllowedCarousel_) {
        timer_.stop();
    }
}

void PICarouselView::pointerLeft()
{
    if (isAllowedCarousel_) {
        scheduleTimer();
    }
}

void PICarouselView::released(double, double y)
{
    if (y >= 0 && y <= PITextScale::scaled(clickIgnoredTop)) {
        return;
    }
    // Any movement since the press makes it a drag, not a click.
    if (!isMouseDragging_) {
        // Reported before the address is looked up, so a click counts even when no banner address
        // is configured.
        PIGoogleReporter::shared().event("Banner_Link", std::nullopt, std::nullopt);
        if (auto banner = bannerJumpURL(bundle_)) {
            const std::string failure = openURL(*banner);
            if (!failure.empty()) {
                SystemLog::write(failure);
            }
        }
    }
    isMouseDragging_ = false;
}

void PICarouselView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                   int& naturalBaseline) const
{
    // A zero minimum lets the container make the view smaller than its natural size.
    minimum = 0;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minimumBaseline = naturalBaseline = -1;
}

void PICarouselView::size_allocate_vfunc(int width, int height, int)
{
    // Rounded once for the whole strip, so neighbours meet without a gap: at width 600 and offset
    // -0.25 the views lie at -150 and 450.
    const int stripX = static_cast<int>(std::lround(stripOffset_ * width));
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        placeChild(GTK_WIDGET(shown_[i]->gobj()), stripX + static_cast<int>(i) * width, 0, width, height);
    }
    const int dotsBottom = PITextScale::scaled(latticeBottom);
    const int dotsHeight = PITextScale::scaled(latticeHeight);
    // Measured up from the lower edge: with height 400 and scaled values of 20 and 10, the dots
    // start at 370.
    placeChild(GTK_WIDGET(latticeView_.gobj()), 0, height - dotsBottom - dotsHeight, width, dotsHeight);
}
