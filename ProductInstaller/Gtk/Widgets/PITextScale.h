#pragma once

// The desktop's text scale: the text resolution GTK has from the desktop (its Xft/DPI setting,
// 147456 for texts at 1.5 times their size) against the 96 dpi at which the window's sizes are
// given. The window's texts are sized in points, which GTK turns into pixels at that
// resolution; its frames are multiplied by the same factor, so that they keep room for the
// texts. The factor is read when a frame is made: a window follows a later change of the
// desktop's text scale with its texts, and with its frames when it is made again.
namespace PITextScale {

// 1.0 at 96 dpi (and when GTK has no resolution from the desktop).
double factor();
// A size of the layout at the text scale, rounded to whole pixels.
int scaled(int size);
double scaled(double size);

} // namespace PITextScale
