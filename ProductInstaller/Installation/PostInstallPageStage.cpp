#include "ProductInstaller/Installation/PostInstallPageStage.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "ProductInstaller/Platform/Pause.h"
#include "ProductInstaller/RuntimeService/PINetwork.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

constexpr int installJumpPauses = 30;
constexpr auto installJumpPause = 100ms;

// A second request to the runtime service for the page's address, waited for a while. The
// answer arrives on the network's thread: it is written before the flag is raised, and read
// once the flag is seen (or after the last pause).
std::optional<URL> askRuntimeServiceAgain(PINetwork& network, const StageContext& context)
{
    struct Answer {
        std::mutex mutex;
        std::optional<URL> url;
        std::atomic<bool> done{false};
    };
    auto answer = std::make_shared<Answer>();
    network.requestInstallJumpAddress([answer](std::optional<URL> url) {
        {
            std::lock_guard lock(answer->mutex);
            answer->url = std::move(url);
        }
        answer->done.store(true, std::memory_order_release);
    });
    for (int pause = 0; !answer->done.load(std::memory_order_acquire) && pause < installJumpPauses; ++pause) {
        if (!Pause::sleepFor(installJumpPause, context.stop)) {
            break;
        }
    }
    std::lock_guard lock(answer->mutex);
    return answer->url;
}

} // namespace

void openPostInstallPage(PINetwork& network, const std::string& clientIdentifier, const StageContext& context)
{
    if (!allowedInstallJump(context.configuration)) {
        return;
    }
    std::optional<URL> address = network.installJumpURL();
    if (!address) {
        address = askRuntimeServiceAgain(network, context);
    }
    if (!address) {
        address = installJumpURL(context.configuration, clientIdentifier);
    }
    if (!address) {
        context.tell(InstallationEvents::PostInstallPage{std::nullopt, false});
        return;
    }
    const bool opened = openURL(*address).empty();
    context.tell(InstallationEvents::PostInstallPage{address, opened});
}
