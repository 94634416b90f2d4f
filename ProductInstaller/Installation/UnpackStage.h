#pragma once

#include "ProductInstaller/Installation/StageOutcome.h"

#include <filesystem>
#include <functional>

class PIUnpackedFolders;

// Unpacks the package into a new folder beside it (package.zip into "package", or
// "package (1)" when that exists) with the unarchiver of its kind (zip, dmg or pkg, whatever
// the case of its extension), which has the application it unpacked assessed, and finds the
// application in the folder. The folder is kept for the copy (`folders`); a failed unpacking
// removes it at once. What the unarchiver noted on its way is told (UnarchiverNoted).
// `progress` receives the unarchiver's percentage (0 to 100). The application, or
// UnpackFolderMissing, UnsupportedKind, UnpackFailed, AssessmentRefused, NoApplication.
StageOutcome<std::filesystem::path> unpackPackage(const std::filesystem::path& package, PIUnpackedFolders& folders,
                                                  const std::function<void(double percentage)>& progress,
                                                  const StageContext& context);
