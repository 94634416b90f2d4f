#pragma once

#include "ProductInstaller/Installation/StageOutcome.h"

#include <filesystem>

// Keeps the downloaded package in the installer's cache folder (support folder, installer's
// identifier, product's identifier), in place of an earlier one of the same product. It never
// stops the installation: a failure is only told (CacheFailed).
void cachePackage(const std::filesystem::path& package, const std::filesystem::path& application,
                  const StageContext& context);
