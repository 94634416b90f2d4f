#pragma once

#include <gdkmm/rgba.h>

#include <cstdint>

// Colours from 0xRRGGBB integers: bits 16–23 red, 8–15 green, 0–7 blue, each divided by 255;
// the bits above 23 are ignored. colorWithRGB(value) is opaque.
Gdk::RGBA colorWithRGB(std::uint32_t value);
Gdk::RGBA colorWithRGB(std::uint32_t value, double alpha);

// The installer's blues. The primary button's fill carries white titles at 4.6:1, and the
// ring that shows the keyboard focus is drawn in it too (at least 3:1 on the window's light
// backgrounds); links are a shade deeper, 5.4:1 on white, as small text needs 4.5:1.
constexpr std::uint32_t primaryBlue = 0x0071EB;
constexpr std::uint32_t linkBlue = 0x0067D6;
