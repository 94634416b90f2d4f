// PIWindowController: the window's set-up, its buttons, what the installation tells shown on
// the window, and the installation's questions put to the front end.

#include "ProductInstaller/FrontEnd/PIWindowController.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/Platform/MainQueue.h"

#include <chrono>
#include <cstdio>
#include <future>

namespace fs = std::filesystem;
namespace E = InstallationEvents;
using namespace std::chrono_literals;

namespace {

// How long the clipboard's text is waited for by the installation's worker; a main thread that
// does not answer soon (it is ending) leaves the text empty.
constexpr auto clipboardWait = 2s;

} // namespace

// The installation gets this object as its Questions, a private base that can be named only from
// inside the class. It is owned here and ended in the destructor, so that reference does not
// outlive the controller.
PIWindowController::PIWindowController(PIFrontEnd frontEnd, Bundle configuration, UserDefaults& defaults,
                                       std::function<std::string()> clientIdentifier,
                                       std::vector<InstallationObserver> observers)
    : frontEnd_(frontEnd),
      installation_(std::make_unique<Installation>(std::move(configuration), defaults, std::move(clientIdentifier),
                                                   static_cast<Installation::Questions&>(*this)))
{
    for (auto& observer : observers) {
        installation_->addObserver(std::move(observer));
    }
    // The event is copied into the queued work, because it is shown later on the main thread,
    // after the installation's call has returned.
    installation_->addObserver([this](const InstallationEvent& event) { onMainQueue([this, event] { show(event); }); });
}

PIWindowController::~PIWindowController()
{
    // Ended while all members still exist, because the installation may still ask through this
    // object. Then the members go in reverse order of declaration: installation_ first and alive_
    // after it, from when on work left in the queue is dropped.
    installation_->end();
}

void PIWindowController::onMainQueue(std::function<void()> work)
{
    // The queue holds a weak pointer, so waiting work does not prolong the controller's life. The
    // check and the work run one after the other on the main thread, so the controller has to be
    // destroyed there too; otherwise it could go between the two.
    MainQueue::async([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (!alive.expired()) {
            work();
        }
    });
}

void PIWindowController::awakeFromNib(Start start)
{
    frontEnd_.faces->setProgressBoxHidden(true);
    frontEnd_.faces->setTryButtonTitle(localized("Install"));
    // An immediate start skips the search for an installed copy below and goes straight to the
    // progress face.
    if (start == Start::Immediately || allowedDownloadImmediately(configuration())) {
        frontEnd_.faces->showProgressPanel();
        frontEnd_.faces->showProgressBox();
        // After the launch notifications, which configure the reporting channels.
        onMainQueue([this] {
            installation_->prepareSupportFolder();
            clickInstallButton();
        });
        return;
    }
    installation_->lookForInstalledCopy();
    onMainQueue([this] { installation_->prepareSupportFolder(); });
}

void PIWindowController::clickInstallButton()
{
    installation_->install();
}

void PIWindowController::clickTryButton()
{
    clickInstallButton();
}

bool PIWindowController::windowShouldClose()
{
    installation_->closeButtonClicked();
    // Once an application is found the close button asks to quit; before that it only shrinks the
    // window and makes no quit request.
    if (installation_->foundApplication()) {
        if (terminateRequestHandler_) {
            terminateRequestHandler_();
        }
    } else {
        frontEnd_.faces->miniaturize();
    }
    return false;
}

void PIWindowController::endInstallation()
{
    installation_->end();
}

void PIWindowController::setTerminateRequestHandler(std::function<void()> handler)
{
    terminateRequestHandler_ = std::move(handler);
}

void PIWindowController::setEndHandler(std::function<void(PIInstallerEnd)> handler)
{
    endHandler_ = std::move(handler);
}

// --- What the installation tells ---

void PIWindowController::show(const InstallationEvent& event)
{
    PIWindowFaces& faces = *frontEnd_.faces;
    if (const auto* began = std::get_if<E::StageBegan>(&event)) {
        switch (began->stage) {
        case InstallationStage::Address:
            // A folder chosen at the start leaves the face as it was.
            if (!began->afterFolderChooser) {
                faces.showProgressPanel();
                faces.showProgressBox();
            }
            faces.setStageText(localized("Downloading"));
            // Shows the box again after awakeFromNib or the end of an earlier attempt hid it. This
            // also covers the start after a folder choice, which skips showProgressBox above.
            faces.setProgressBoxHidden(false);
            faces.setInstallButtonHidden(true);
            faces.startSpotAnimation();
            break;
        case InstallationStage::Download:
            // Without an address the label stays as the stage before left it.
            if (began->url) {
                faces.setStageText(localized("Downloading"));
            }
            break;
        case InstallationStage::Unpack:
            faces.setStageText(localized("Installing"));
            break;
        default:
            break;
        }
    } else if (const auto* progress = std::get_if<E::Progress>(&event)) {
        faces.setProgressValue(progress->value);
        // Ample for the range 0 to 100: the longest text, "100.0%", takes 7 bytes with its
        // terminator. A value of 12.46 becomes "12.5%".
        char text[32];
        std::snprintf(text, sizeof text, "%.1f%%", progress->value);
        faces.setProgressText(text);
        faces.setTransferredBytes(progress->receivedBytes, progress->expectedBytes);
    } else if (const auto* ended = std::get_if<E::Ended>(&event)) {
        showEnd(*ended);
    }
}

void PIWindowController::showEnd(const E::Ended& ended)
{
    // An end without a beginning leaves the faces alone, but the handlers below are still told.
    if (ended.began) {
        PIWindowFaces& faces = *frontEnd_.faces;
        faces.setProgressBoxHidden(true);
        faces.setInstallButtonHidden(true);
        faces.stopSpotAnimation();
        faces.setTryButtonTitle(localized(ended.launched ? "Launch" : "Install"));
        faces.showTryButton();
    }
    if (endHandler_) {
        endHandler_(ended.end);
    }
    // Comes last, so the window and the end handler have the result before the application is
    // asked to quit.
    if (ended.quits && terminateRequestHandler_) {
        terminateRequestHandler_();
    }
}

// --- The installation's questions ---

void PIWindowController::ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply)
{
    // Question and reply are copied, since the caller does not wait for the main thread. If the
    // controller goes before the work's turn, the question is not put and the reply is not called
    // from here.
    onMainQueue([this, question, reply] { frontEnd_.questions->ask(question, reply); });
}

void PIWindowController::ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply)
{
    onMainQueue([this, question, reply] { frontEnd_.questions->ask(question, reply); });
}

void PIWindowController::chooseFolder(PIReply<std::optional<fs::path>> reply)
{
    onMainQueue([this, reply] {
        // The inner handler holds only the reply and not the controller, so a folder chosen late
        // does not reach through this object.
        frontEnd_.folderChooser->chooseFolder(
            localized("Unable to install it to the application directory, please change the installation path."),
            [reply](std::optional<fs::path> folder) { reply(std::move(folder)); });
    });
}

std::string PIWindowController::clipboardText()
{
    // The main thread reads directly: waiting here for its own queue would block the very thread
    // that has to answer, until the time ran out.
    if (MainQueue::isMainThread()) {
        return frontEnd_.clipboard->text();
    }
    // Shared between this function and the queued work, because the work may run after the wait
    // was given up and must still find a promise to set.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    onMainQueue([this, answer] { answer->set_value(frontEnd_.clipboard->text()); });
    if (future.wait_for(clipboardWait) != std::future_status::ready) {
        return "";
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return ""; // the window went before it answered
    }
}
