/*
 * Draws a widget once, in the constructor, into a cairo image and keeps a copy of its bytes.
 * Reading pixels and saving a PNG both work from that copy, so later changes to the widget do not
 * show.
 */
#include "tests/Gtk/WidgetRendering.h"

#include <gtk/gtk.h>
#include <gtkmm/widgetpaintable.h>

#include <cairo.h>
#include <cstring>

WidgetRendering::WidgetRendering(Gtk::Widget& widget)
{
    auto paintable = Gtk::WidgetPaintable::create(widget);
    // The widget's own size (a window's includes its frame).
    width_ = paintable->get_intrinsic_width();
    height_ = paintable->get_intrinsic_height();
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), width_, height_);
    // Null when the widget draws nothing; the picture then stays white.
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
        gsk_render_node_draw(node, cr);
        gsk_render_node_unref(node);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    stride_ = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Copied because the bytes go with the surface.
    data_.assign(data, data + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_));
    cairo_surface_destroy(surface);
}

std::uint32_t WidgetRendering::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0xFF00FF;
    std::uint32_t value;
    // Cairo stores each pixel as one native 32-bit word, alpha on top, so copying it whole works
    // in either byte order.
    std::memcpy(&value, data_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_) + x * 4, 4);
    return value & 0xFFFFFF; // opaque over white: premultiplied equals plain
}

bool WidgetRendering::save(const std::string& path) const
{
    // Writing the PNG only reads the bytes, so dropping const changes nothing.
    auto* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(data_.data()), CAIRO_FORMAT_ARGB32,
                                                        width_, height_, stride_);
    bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return saved;
}
