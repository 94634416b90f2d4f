#pragma once

#include "ProductInstaller/FrontEnd/PIQuestions.h"

#include <functional>
#include <variant>

// What the application around the installation tells as it goes (AppDelegate): typed facts
// for the telemetry, which makes the reports' texts of them.
namespace ApplicationEvents {

// The start sequence: the application will finish launching (the reporting channels are
// configured), and has finished (the analytics tracker runs).
struct WillFinishLaunching {};
struct DidFinishLaunching {};

// The quit prompt shown while installing, and its answer.
struct QuitAsked {};
struct QuitAnswered {
    QuitAnswer answer;
};

// The single-instance dialog's OK: this installer gives way to the other copy.
struct RunningInstallerAcknowledged {};

// Menu commands the reports count.
enum class MenuCommand { PrivacyPolicy, DirectDownload };
struct MenuCommandChosen {
    MenuCommand command;
};

// A crash of an earlier run was found at this start.
struct CrashOfEarlierRun {};

// The application is about to terminate, after a quit that proceeded.
struct WillTerminate {};

} // namespace ApplicationEvents

using ApplicationEvent =
    std::variant<ApplicationEvents::WillFinishLaunching, ApplicationEvents::DidFinishLaunching,
                 ApplicationEvents::QuitAsked, ApplicationEvents::QuitAnswered,
                 ApplicationEvents::RunningInstallerAcknowledged, ApplicationEvents::MenuCommandChosen,
                 ApplicationEvents::CrashOfEarlierRun, ApplicationEvents::WillTerminate>;

using ApplicationObserver = std::function<void(const ApplicationEvent&)>;
