/*
 * Draws a row of dots and selects the one under the pointer. `relayoutShaperLayers` computes a
 * square frame for each dot; `size_allocate_vfunc` places the dots by these frames and
 * `pointerMoved` searches the same frames, so `frames_` and `shaperViews_` must match by index.
 * Selecting from code only recolours the dots, while selecting with the pointer also calls the
 * delegate.
 */
#include "ProductInstaller/Gtk/Carousel/PILatticeView.h"

#include "ProductInstaller/Gtk/WebContent/ChildFrame.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/window.h>

#include <cmath>

namespace {

// The platform's light gray.
const GdkRGBA borderColor{0.667f, 0.667f, 0.667f, 1.0f};

} // namespace

PIShaperView::PIShaperView()
{
    // The dots take no pointer input themselves; the row finds the dot from its frames.
    set_can_target(false);
}

void PIShaperView::setFillColor(const Gdk::RGBA& color)
{
    fill_ = color;
    queue_draw();
}

void PIShaperView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const float size = static_cast<float>(get_width());
    // The radius is rounded down to a whole number: a width of 8 gives 4, a width of 7 gives 3.
    const float radius = std::floor(size / 2);
    // One device pixel in the widget's units: at a scale factor of 2 this is 0.5.
    const float border = 1.0f / static_cast<float>(get_scale_factor());
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, size, static_cast<float>(get_height()));
    GskRoundedRect circle;
    gsk_rounded_rect_init_from_rect(&circle, &bounds, radius);
    GtkSnapshot* raw = snapshot->gobj();
    // The colour fills a rectangle, so the clip is what makes it round. The clip must be popped
    // before the border is drawn, which then lies over the edge of the fill.
    gtk_snapshot_push_rounded_clip(raw, &circle);
    gtk_snapshot_append_color(raw, fill_.gobj(), &circle.bounds);
    gtk_snapshot_pop(raw);
    const float widths[4] = {border, border, border, border};
    const GdkRGBA colors[4] = {borderColor, borderColor, borderColor, borderColor};
    gtk_snapshot_append_border(raw, &circle, widths, colors);
}

PILatticeView::PILatticeView() : tracker_(Gtk::EventControllerMotion::create())
{
    tracker_->signal_motion().connect([this](double x, double y) {
        // Like the original's tracking area: only while the application is active.
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        // Without a root that is a Gtk::Window there is no active state to ask for, and the
        // movement counts.
        if (window == nullptr || window->is_active()) {
            pointerMoved(x, y);
        }
    });
    add_controller(tracker_);
    destroyed_ = signal_destroy().connect([this] { unparentChildren(*this); });
}

PILatticeView::~PILatticeView()
{
    // The handler captures `this`, so it must be gone before the members are destroyed.
    destroyed_.disconnect();
    if (gobj() != nullptr) {
        remove_controller(tracker_); // the GTK object may outlive this one
    }
    unparentChildren(*this);
}

// The selected index is kept, even when it no longer names a dot; then every dot has the normal
// colour until another is selected. The frames are recomputed at once so that `pointerMoved` does
// not search the old ones, and the queued allocation puts the new dots in place.
void PILatticeView::setCount(long count)
{
    count_ = count;
    for (auto& dot : shaperViews_) {
        dot->unparent();
    }
    shaperViews_.clear();
    for (long i = 0; i < count; ++i) {
        auto dot = std::make_unique<PIShaperView>();
        dot->set_parent(*this);
        shaperViews_.push_back(std::move(dot));
    }
    refill();
    relayoutShaperLayers();
    queue_allocate();
}

void PILatticeView::setSelectedIndex(long index)
{
    if (index < 0 || index >= static_cast<long>(shaperViews_.size())) {
        return;
    }
    // The old index can lie beyond the row after `setCount`: with index 4 selected and the count
    // lowered to 3, there is no old dot to recolour.
    if (selectedIndex_ >= 0 && selectedIndex_ < static_cast<long>(shaperViews_.size())) {
        shaperViews_[static_cast<std::size_t>(selectedIndex_)]->setFillColor(normalColor_);
    }
    selectedIndex_ = index;
    shaperViews_[static_cast<std::size_t>(index)]->setFillColor(selectedColor_);
}

void PILatticeView::setSelectedColor(const Gdk::RGBA& color)
{
    selectedColor_ = color;
    refill();
}

void PILatticeView::setNormalColor(const Gdk::RGBA& color)
{
    normalColor_ = color;
    refill();
}

void PILatticeView::refill()
{
    for (std::size_t i = 0; i < shaperViews_.size(); ++i) {
        shaperViews_[i]->setFillColor(static_cast<long>(i) == selectedIndex_ ? selectedColor_ : normalColor_);
    }
}

void PILatticeView::relayoutShaperLayers()
{
    frames_.clear();
    const int size = get_height();
    // With no frames, `pointerMoved` finds nothing and `size_allocate_vfunc` hides all dots.
    if (size < 1) {
        return;
    }
    const auto dots = static_cast<int>(shaperViews_.size());
    double x = (get_width() - (dots * (size + gap) + gap)) * 0.5;
    for (int i = 0; i < dots; ++i) {
        frames_.push_back(Frame{static_cast<int>(x), 0, size});
        x += size + gap;
    }
}

// The delegate is called for each movement within a dot, even if that dot is already selected, so
// it must cope with repeats. Between dots the selection stays as it is.
void PILatticeView::pointerMoved(double x, double y)
{
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const Frame& frame = frames_[i];
        // The right and bottom edges are excluded: a dot at x 20 with size 8 takes 20 up to, but
        // not including, 28.
        if (x >= frame.x && x < frame.x + frame.size && y >= frame.y && y < frame.y + frame.size) {
            setSelectedIndex(static_cast<long>(i));
            if (delegate_ != nullptr) {
                delegate_->latticeViewSelectedDidChange(*this, static_cast<long>(i));
            }
            return;
        }
    }
}

void PILatticeView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const
{
    // Asks for no space, so the parent decides the size; -1 stands for no baseline.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void PILatticeView::size_allocate_vfunc(int, int, int)
{
    relayoutShaperLayers();
    for (std::size_t i = 0; i < shaperViews_.size(); ++i) {
        const bool placed = i < frames_.size();
        shaperViews_[i]->set_child_visible(placed);
        if (placed) {
            placeChild(GTK_WIDGET(shaperViews_[i]->gobj()), frames_[i].x, frames_[i].y, frames_[i].size,
                       frames_[i].size);
        }
    }
}
