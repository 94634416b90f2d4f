/*
 * Lays a link widget over each linked part of a wrapped label. The constructor creates one
 * PITextLink per range, so `links_` and `ranges_` share their indices. On each allocation the
 * label is placed first; `placeLinks` then asks its Pango layout where the ranges ended up, and
 * gives each link a frame and its line segments. This works because the label's markup yields the
 * same bytes as the plain text the ranges refer to.
 */
#include "ProductInstaller/Gtk/PIAgreementView.h"

#include "ProductInstaller/Gtk/WebContent/ChildFrame.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The CSS name and the accessible role belong to the GTK class rather than to one widget, so they
// are set while the class is initialised.
void classInit(void* klass, void*)
{
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_css_name(widgetClass, "piagreementview");
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_GROUP);
}

// Left and top edges round down and right and bottom edges round up, so that a rectangle covers
// all of its text: 1536 units, or 1.5 pixels, become 1 here and 2 in `ceilPixels`.
int floorPixels(int pangoUnits)
{
    return static_cast<int>(std::floor(static_cast<double>(pangoUnits) / PANGO_SCALE));
}

int ceilPixels(int pangoUnits)
{
    return static_cast<int>(std::ceil(static_cast<double>(pangoUnits) / PANGO_SCALE));
}

// Where the text's bytes [start, end) lie, one rectangle per line, with the row of their
// underline, in the layout's pixels.
std::vector<PITextLink::Segment> segmentsOf(PangoLayout* layout, int start, int end, int& underlineThickness)
{
    PangoContext* context = pango_layout_get_context(layout);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context, pango_context_get_font_description(context), nullptr);
    const int underlinePosition = pango_font_metrics_get_underline_position(metrics);
    // At least one pixel, since a thin font's underline could otherwise round to 0 and vanish.
    underlineThickness =
        std::max(1, static_cast<int>(std::lround(
                        static_cast<double>(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE)));
    pango_font_metrics_unref(metrics);

    std::vector<PITextLink::Segment> segments;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        // Cuts the range to this line: bytes 40 to 60 on lines starting at 30 and 50, each 20
        // long, give 40 to 50 and 50 to 60.
        const int from = std::max(start, line->start_index);
        const int to = std::min(end, line->start_index + line->length);
        // In a do-while loop, `continue` goes on to the condition, so the iterator still advances
        // to the next line.
        if (from >= to)
            continue;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const int baseline = pango_layout_iter_get_baseline(iter);
        int* ranges = nullptr;
        int count = 0;
        // Text of mixed direction can split one byte range into several stretches on the same
        // line, each of which becomes a segment.
        pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
        for (int i = 0; i < count; ++i) {
            PITextLink::Segment segment;
            const int left = floorPixels(ranges[2 * i]);
            const int top = floorPixels(logical.y);
            segment.bounds = Gdk::Rectangle(left, top, ceilPixels(ranges[2 * i + 1]) - left,
                                            ceilPixels(logical.y + logical.height) - top);
            // Whole pixels: a thin line between two rows of pixels shows as a pale smear.
            segment.underlineY =
                static_cast<int>(std::lround(static_cast<double>(baseline - underlinePosition) / PANGO_SCALE));
            segments.push_back(segment);
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return segments;
}

} // namespace

PIAgreementView::PIAgreementView(const PIAgreementText& text, std::function<void(const std::string& address)> open)
    : Glib::ObjectBase("PIAgreementView"), Glib::ExtraClassInit(classInit), ranges_(text.links)
{
    // Holds "#", six hexadecimal digits and the terminating null.
    char linkColor[8];
    std::snprintf(linkColor, sizeof linkColor, "#%06X", linkBlue);
    label_.set_markup(text.markup(linkColor));
    label_.add_css_class("pi-agreement");
    label_.set_justify(Gtk::Justification::CENTER);
    label_.set_wrap(true);
    label_.set_max_width_chars(1); // wraps within the view's width, never wider
    label_.set_can_target(false);
    // The label becomes a child before the links, so they are drawn above it.
    label_.set_parent(*this);

    for (const PIAgreementText::Link& range : ranges_) {
        auto link = std::make_unique<PITextLink>(text.text.substr(range.start, range.length), range.address,
                                                 colorWithRGB(linkBlue));
        // The action keeps its own copies of `open` and the address, so it does not depend on the
        // constructor's arguments.
        link->setAction([open, address = range.address] { open(address); });
        link->set_parent(*this);
        links_.push_back(std::move(link));
    }
    destroyed_ = signal_destroy().connect(sigc::mem_fun(*this, &PIAgreementView::releaseChildren));
}

PIAgreementView::~PIAgreementView()
{
    destroyed_.disconnect();
    releaseChildren();
}

void PIAgreementView::releaseChildren()
{
    unparentChildren(*this);
}

std::vector<PITextLink*> PIAgreementView::links() const
{
    std::vector<PITextLink*> links;
    for (const auto& link : links_)
        links.push_back(link.get());
    return links;
}

Gtk::SizeRequestMode PIAgreementView::get_request_mode_vfunc() const
{
    // The text wraps, so its height depends on the width it is given.
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void PIAgreementView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const
{
    // Only the label counts, as the links lie within its area.
    label_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void PIAgreementView::size_allocate_vfunc(int width, int height, int)
{
    // Must come before `placeLinks`: the label's line breaks and layout offsets follow from its
    // allocation.
    placeChild(GTK_WIDGET(label_.gobj()), 0, 0, width, height);
    placeLinks();
}

void PIAgreementView::placeLinks()
{
    int offsetX = 0;
    int offsetY = 0;
    // The label sits at 0, 0 of the view, so its layout offsets also lead from layout to view
    // coordinates.
    label_.get_layout_offsets(offsetX, offsetY);
    PangoLayout* layout = label_.get_layout()->gobj();
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const PIAgreementText::Link& range = ranges_[i];
        int thickness = 1;
        std::vector<PITextLink::Segment> segments =
            segmentsOf(layout, static_cast<int>(range.start), static_cast<int>(range.start + range.length), thickness);
        // A range without any visible stretch still gets an allocation, an empty one, and loses
        // the segments of an earlier layout.
        if (segments.empty()) {
            placeChild(GTK_WIDGET(links_[i]->gobj()), 0, 0, 0, 0);
            links_[i]->setSegments({}, thickness);
            continue;
        }
        // The link's frame holds all its lines; each line's place is given relative to it.
        Gdk::Rectangle frame = segments.front().bounds;
        for (const PITextLink::Segment& segment : segments)
            frame.join(segment.bounds);
        // Segments at (120, 0) and (30, 18) give a frame starting at (30, 0), and become (90, 0)
        // and (0, 18). The underline row shifts by the same y.
        for (PITextLink::Segment& segment : segments) {
            segment.bounds.set_x(segment.bounds.get_x() - frame.get_x());
            segment.bounds.set_y(segment.bounds.get_y() - frame.get_y());
            segment.underlineY -= frame.get_y();
        }
        placeChild(GTK_WIDGET(links_[i]->gobj()), frame.get_x() + offsetX, frame.get_y() + offsetY, frame.get_width(),
                   frame.get_height());
        links_[i]->setSegments(std::move(segments), thickness);
    }
}
