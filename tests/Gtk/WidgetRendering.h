#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <string>
#include <vector>

// A widget drawn by GTK's own renderer (cairo) onto white, kept as pixels: for the tests'
// pixel checks and the screenshots.
class WidgetRendering {
public:
    explicit WidgetRendering(Gtk::Widget& widget);

    int width() const { return width_; }
    int height() const { return height_; }
    // 0xRRGGBB of the pixel; magenta outside the picture.
    std::uint32_t pixel(int x, int y) const;
    bool save(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<unsigned char> data_;
};
