#pragma once

#include "ProductInstaller/Installation/StageOutcome.h"

#include <filesystem>
#include <functional>
#include <string>

// Starts the installed product with its launch parameter: the configured scene's
// ("rxapplaunch://…"), else the clipboard's text when it starts with the configured keyword,
// else no argument at all. An attempt that fails is tried again a second later, up to 11
// attempts in all. `clipboardText` reads the clipboard (asked only when a keyword is
// configured).
enum class LaunchResult { Launched, NotLaunched, Stopped };
LaunchResult launchProduct(const std::filesystem::path& application, const std::function<std::string()>& clipboardText,
                           const StageContext& context);

// The attributes of a file as a dictionary's description (the launch failure's detail).
std::string fileAttributesDescription(const std::filesystem::path& path);
