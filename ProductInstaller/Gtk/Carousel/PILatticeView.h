#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/widget.h>

#include <memory>
#include <vector>

class PILatticeView;

// Told when the pointer selects a dot.
class PILatticeViewDelegate {
public:
    virtual ~PILatticeViewDelegate() = default;
    virtual void latticeViewSelectedDidChange(PILatticeView& latticeView, long index) = 0;
};

// One dot of the row: a circle filled with its colour, with a one-pixel light gray border.
class PIShaperView : public Gtk::Widget {
public:
    PIShaperView();

    void setFillColor(const Gdk::RGBA& color);
    const Gdk::RGBA& fillColor() const { return fill_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gdk::RGBA fill_;
};

// A row of small circular page dots, centred in the view: one per page, the selected one in
// `selectedColor`, the others in `normalColor`. Pointing at a dot selects it (no click is
// needed) and tells the delegate.
class PILatticeView : public Gtk::Widget {
public:
    static constexpr int gap = 10;

    PILatticeView();
    ~PILatticeView() override;

    // Makes n dots (the earlier ones go) and lays them out.
    void setCount(long count);
    // Ignored unless it names a dot.
    void setSelectedIndex(long index);
    void setSelectedColor(const Gdk::RGBA& color);
    void setNormalColor(const Gdk::RGBA& color);
    // Dots of the view's height (truncated) as their diameter, `gap` apart, centred in its
    // width; nothing when the view is lower than one point.
    void relayoutShaperLayers();

    long count() const { return count_; }
    long selectedIndex() const { return selectedIndex_; }
    const Gdk::RGBA& selectedColor() const { return selectedColor_; }
    const Gdk::RGBA& normalColor() const { return normalColor_; }
    const std::vector<std::unique_ptr<PIShaperView>>& shaperViews() const { return shaperViews_; }

    // Not owned; it must outlive the view or be reset.
    void setDelegate(PILatticeViewDelegate* delegate) { delegate_ = delegate; }
    PILatticeViewDelegate* delegate() const { return delegate_; }

    // The pointer moved to a point of the view.
    void pointerMoved(double x, double y);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Frame {
        int x;
        int y;
        int size;
    };

    void refill();

    std::vector<std::unique_ptr<PIShaperView>> shaperViews_;
    std::vector<Frame> frames_;
    Glib::RefPtr<Gtk::EventControllerMotion> tracker_;
    Gdk::RGBA selectedColor_{1.0, 1.0, 1.0, 1.0};
    Gdk::RGBA normalColor_{1.0, 1.0, 1.0, 0.3};
    long selectedIndex_ = 0;
    long count_ = 3;
    PILatticeViewDelegate* delegate_ = nullptr;
    sigc::connection destroyed_;
};
