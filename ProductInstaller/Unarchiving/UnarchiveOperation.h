#pragma once

#include <filesystem>
#include <functional>

// What every unarchiver takes besides the package and the destination.
//
// The destination is an existing, empty folder made by the caller; the unpacked items go
// directly into it. An unarchiver runs synchronously on the caller's thread and returns
// whether it did its work; it does not promise an application: the caller then looks for
// the first application bundle in the destination. An application it unpacked has passed
// ApplicationAssessment when the result is true: a refused one makes the result false.
//
// Beside the result, an unarchiver tells why it failed, when the caller asks (a cause
// pointer that is not null): what is recorded there explains a false result, or, with a true
// one, why no application arrived (a copy that failed half-way); it means nothing else.

// The percentage done (0 to 100) and always 100; called on the unarchiver's thread.
using UnarchiveProgressHandler = std::function<void(double percentage, double total)>;

// Receives the location of the unpacked application from an unarchiver that places the
// application itself (the flat-package unarchiver); the others never call it.
using UnarchiveFileOutputHandler = std::function<void(const std::filesystem::path& application)>;
