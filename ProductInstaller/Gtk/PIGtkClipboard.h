#pragma once

#include "ProductInstaller/FrontEnd/PIFrontEnd.h"

#include <chrono>

// The text of the desktop's clipboard (GDK's). Reading it asks the clipboard's owner, which
// may be another program: the reading waits for the answer, at most a second, while the
// main loop goes on.
class PIGtkClipboard : public PIClipboard {
public:
    std::string text() override;

    static constexpr std::chrono::milliseconds timeout{1000};
};
