#include "ProductInstaller/Gtk/Widgets/PITextLayout.h"

#include <gtk/gtk.h>

#include <cmath>

namespace PITextLayout {

namespace {

// A pixel of the layout is a point at 96 dpi, and 72 points make an inch.
constexpr double pointsPerPixel = 72.0 / 96.0;

} // namespace

Glib::RefPtr<Pango::Layout> make(Gtk::Widget& widget, const PIAttributedString& text)
{
    auto layout = widget.create_pango_layout(text.string);
    Pango::FontDescription font = widget.get_pango_context()->get_font_description();
    // In points, which the widget's resolution turns into pixels: the size follows the
    // desktop's text scale as the window's other texts do.
    font.set_size(static_cast<int>(std::lround(text.attributes.fontSize * pointsPerPixel * PANGO_SCALE)));
    font.set_weight(text.attributes.bold ? Pango::Weight::BOLD : Pango::Weight::NORMAL);
    layout->set_font_description(font);
    layout->set_alignment(Pango::Alignment::CENTER);
    return layout;
}

void appendCentred(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Glib::RefPtr<Pango::Layout>& layout,
                   const Gdk::RGBA& color, double width, double height)
{
    int textWidth = 0;
    int textHeight = 0;
    layout->get_pixel_size(textWidth, textHeight);
    // Whole pixels, so that the text stays sharp.
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(std::round((width - textWidth) / 2)),
                                                  static_cast<float>(std::round((height - textHeight) / 2)));
    gtk_snapshot_save(snapshot->gobj());
    gtk_snapshot_translate(snapshot->gobj(), &origin);
    gtk_snapshot_append_layout(snapshot->gobj(), layout->gobj(), color.gobj());
    gtk_snapshot_restore(snapshot->gobj());
}

} // namespace PITextLayout
