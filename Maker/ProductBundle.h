#pragma once

#include <filesystem>
#include <string>

// What the installer needs of a product bundle before it can install it: a folder named
// NAME.app (the installer looks for no other), Contents/Info.plist holding a dictionary with
// CFBundleIdentifier (by which an installed copy is found) and CFBundleExecutable, which
// names an executable file in Contents/MacOS. Empty when the folder has all of it, else what
// it lacks.
std::string productBundleProblem(const std::filesystem::path& bundle);
