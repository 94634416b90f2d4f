#pragma once

#include "ProductInstaller/Installation/PIFailureCause.h"

#include <filesystem>
#include <functional>
#include <vector>

// What every unarchiver takes besides the package and the destination.
//
// The destination is an existing, empty folder made by the caller; the unpacked items go
// directly into it. An unarchiver runs synchronously on the caller's thread and returns
// whether it did its work; it does not promise an application: the caller then looks for
// the first application bundle in the destination. An application it unpacked has passed
// ApplicationAssessment when the result is true: a refused one makes the result false.
//
// Beside the result, an unarchiver tells, when the caller asks (a notes pointer that is not
// null), why it failed and what it met on its way (UnarchiveNotes). It reports nothing
// itself: the installation tells what the notes say.

// The percentage done (0 to 100) and always 100; called on the unarchiver's thread.
using UnarchiveProgressHandler = std::function<void(double percentage, double total)>;

// Receives the location of the unpacked application from an unarchiver that places the
// application itself (the flat-package unarchiver); the others never call it.
using UnarchiveFileOutputHandler = std::function<void(const std::filesystem::path& application)>;

// What an unarchiver met on its way, in the order met.
enum class UnarchiveEvent {
    AssessmentToolMissing,  // the system's assessment tool (spctl) is not there
    DittoMissing,           // ditto is not there
    DittoFallbackSucceeded, // the zip was extracted once more with ditto, and that served
    DittoFallbackFailed,    // the same, and that did not serve either
};

struct UnarchiveNotes {
    // What is recorded here explains a false result, or, with a true one, why no application
    // arrived (a copy that failed half-way); it means nothing else.
    PIFailureCause cause;
    std::vector<UnarchiveEvent> events;
};

// The cause to note into (none when nobody asks), and an event noted.
inline PIFailureCause* causeOf(UnarchiveNotes* notes)
{
    return notes != nullptr ? &notes->cause : nullptr;
}
inline void noteEvent(UnarchiveNotes* notes, UnarchiveEvent event)
{
    if (notes != nullptr) {
        notes->events.push_back(event);
    }
}
