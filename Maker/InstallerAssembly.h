#pragma once

#include "Maker/MadeInstaller.h"
#include "Maker/MakerKit.h"

#include <filesystem>
#include <string>

// Makes the one file of a made installer: a copy of the kit's template bundle with the
// maker's keys laid over its Info.plist, the maker's pictures and certificate authority in its
// Contents/Resources and a trust list of exactly the maker's keys, packed by the kit's make-run
// into OUTPUT (replacing a file there). The work is done in a folder beside OUTPUT, which goes
// afterwards. Returns an empty text on success, else what failed.
std::string assembleInstaller(const MadeInstaller& made, const MakerKit& kit, const std::filesystem::path& output);
