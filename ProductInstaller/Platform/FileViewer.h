#pragma once

#include <filesystem>

// Shows a file in the desktop's file viewer with the file selected (ShowItems of
// org.freedesktop.FileManager1 on the session bus); when no viewer answers there, opens the
// folder that holds it with the desktop's default handler. Blocks for at most a few seconds.
// Returns whether either worked.
bool showInFileViewer(const std::filesystem::path& file);
