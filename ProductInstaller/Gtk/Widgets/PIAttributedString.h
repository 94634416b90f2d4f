#pragma once

#include <gdkmm/rgba.h>

#include <string>

// A text drawn in one style: the title of a custom button.
struct PITextAttributes {
    Gdk::RGBA color{0.0, 0.0, 0.0, 1.0};
    // Pixels at the desktop's normal text scale (a point of the original layout is one pixel
    // here); the text grows with the desktop's text scale.
    double fontSize = 13;
    bool bold = false;

    bool operator==(const PITextAttributes& other) const
    {
        return color == other.color && fontSize == other.fontSize && bold == other.bold;
    }
};

struct PIAttributedString {
    std::string string;
    PITextAttributes attributes;

    bool empty() const { return string.empty(); }
    bool operator==(const PIAttributedString& other) const
    {
        return string == other.string && attributes == other.attributes;
    }
};
