#pragma once

#include "ProductInstaller/Installation/InstallationEvents.h"
#include "ProductInstaller/Installation/InstallationFailure.h"
#include "ProductInstaller/Installation/PIFailureCause.h"
#include "Support/Bundle.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

// What every stage function works with and gives back.

// A stage's failure: which, what it concerns (InstallationEvents::StageFailed) and what the
// user is told.
struct StageFailure {
    InstallationFailure failure;
    std::optional<std::string> detail;
    PIFailureCause cause;
};

// A stage's value, or its failure.
template <typename Value> using StageOutcome = std::variant<Value, StageFailure>;

template <typename Value> const StageFailure* failureOf(const StageOutcome<Value>& outcome)
{
    return std::get_if<StageFailure>(&outcome);
}

// The installation a stage works for: its configuration, where the stage tells what happens
// (InstallationEvents), and the token that says the installation is ending (a stage's waits
// end then, and it starts nothing new).
struct StageContext {
    const Bundle& configuration;
    std::function<void(InstallationEvent)> tell;
    std::stop_token stop;
};
