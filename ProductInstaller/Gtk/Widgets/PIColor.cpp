/*
 * Splits an integer into colour channels: 0x0071EB gives red 0, green 113/255 and blue 235/255.
 */
#include "ProductInstaller/Gtk/Widgets/PIColor.h"

Gdk::RGBA colorWithRGB(std::uint32_t value)
{
    return colorWithRGB(value, 1.0);
}

Gdk::RGBA colorWithRGB(std::uint32_t value, double alpha)
{
    const auto channel = [value](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return Gdk::RGBA(channel(16), channel(8), channel(0), alpha);
}
