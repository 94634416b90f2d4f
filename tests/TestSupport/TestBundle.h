#pragma once

#include "Support/Bundle.h"
#include "Support/PropertyList.h"

#include <filesystem>

// Writes a bundle folder with the given Info.plist entries and opens it.
Bundle makeTestBundle(const std::filesystem::path& bundlePath, const PlistDictionary& info);
