/*
 * Turns rounded rectangles, borders, circles and focus rings into GTK snapshot nodes. The circle
 * is drawn as a rounded rectangle and the focus ring as a border, and both basic shapes take their
 * outline from one helper that limits the corner radius. Shapes with no area or no opacity add
 * nothing.
 */
#include "ProductInstaller/Gtk/Widgets/PISnapshot.h"

#include "ProductInstaller/Gtk/Widgets/PIColor.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace PISnapshot {

namespace {

GskRoundedRect roundedRect(double x, double y, double width, double height, double radius)
{
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                                static_cast<float>(height));
    // At most half the shorter side: 6 by 20 with a radius of 4 gets 3. A negative radius becomes
    // 0.
    float cut = static_cast<float>(std::max(0.0, std::min({radius, width / 2, height / 2})));
    GskRoundedRect rect;
    gsk_rounded_rect_init_from_rect(&rect, &bounds, cut);
    return rect;
}

} // namespace

void appendRoundedRect(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double width, double height,
                       double radius, const Gdk::RGBA& color)
{
    if (width <= 0 || height <= 0 || color.get_alpha() <= 0)
        return;
    GskRoundedRect rect = roundedRect(x, y, width, height, radius);
    // The colour node is a plain rectangle, so the clip makes the corners; the push needs its pop.
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &rect);
    gtk_snapshot_append_color(snapshot->gobj(), color.gobj(), &rect.bounds);
    gtk_snapshot_pop(snapshot->gobj());
}

void appendRoundedBorder(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double width, double height,
                         double radius, double borderWidth, const Gdk::RGBA& color)
{
    if (width <= 0 || height <= 0 || borderWidth <= 0 || color.get_alpha() <= 0)
        return;
    GskRoundedRect rect = roundedRect(x, y, width, height, radius);
    const float widths[4] = {static_cast<float>(borderWidth), static_cast<float>(borderWidth),
                             static_cast<float>(borderWidth), static_cast<float>(borderWidth)};
    const GdkRGBA colors[4] = {*color.gobj(), *color.gobj(), *color.gobj(), *color.gobj()};
    gtk_snapshot_append_border(snapshot->gobj(), &rect, widths, colors);
}

void appendCircle(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double side, const Gdk::RGBA& color)
{
    appendRoundedRect(snapshot, x, y, side, side, side / 2, color);
}

void appendFocusRing(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y, double width, double height,
                     double radius, double gap)
{
    const double ringWidth = 2;
    // The border lies inside its rectangle, so that rectangle grows by gap and ring together: a
    // gap of 2 moves each edge out by 4, and the ring covers the outer 2. The radius grows alike
    // to keep the corners concentric.
    const double outside = gap + ringWidth;
    appendRoundedBorder(snapshot, x - outside, y - outside, width + 2 * outside, height + 2 * outside, radius + outside,
                        ringWidth, colorWithRGB(primaryBlue));
}

} // namespace PISnapshot
