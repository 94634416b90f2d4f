#pragma once

#include "Support/Bundle.h"
#include "Support/PropertyList.h"

#include <filesystem>

// Writes a bundle folder with the given Info.plist entries and opens it.
Bundle makeTestBundle(const std::filesystem::path& bundlePath, const PlistDictionary& info);

// Puts the build's report upload tool into the bundle (Contents/Resources/Statpost) with the
// libraries it loads from the bundle (Contents/Frameworks), as the installer bundle has them.
void copyUploadToolInto(const Bundle& bundle);
