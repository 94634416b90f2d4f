#pragma once

#include <gdkmm/rgba.h>

#include <cstdint>

// Colours from 0xRRGGBB integers: bits 16–23 red, 8–15 green, 0–7 blue, each divided by 255;
// the bits above 23 are ignored. colorWithRGB(value) is opaque.
Gdk::RGBA colorWithRGB(std::uint32_t value);
Gdk::RGBA colorWithRGB(std::uint32_t value, double alpha);
