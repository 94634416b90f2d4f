#pragma once

#include <string>
#include <string_view>

// The parts of a file name as the installer reads them: "report.tar.gz" has the extension
// "gz" and the stem "report.tar"; a name that starts with its only dot (".profile") has no
// extension.
std::string fileExtension(std::string_view name);
std::string fileNameWithoutExtension(std::string_view name);
