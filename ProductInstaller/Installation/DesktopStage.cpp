/*
 * Works out the desktop scope from where the application lies, publishes it with that scope and
 * passes the result straight on as one event.
 */
#include "ProductInstaller/Installation/DesktopStage.h"

#include "ProductInstaller/Desktop/PIDesktopFolders.h"
#include "ProductInstaller/Desktop/PIDesktopPublisher.h"

void publishInstalledProduct(const std::filesystem::path& application, const StageContext& context)
{
    context.tell(InstallationEvents::PublishedOnDesktop{application, publishOnDesktop(application, desktopScopeOfCopy(
                                                                                                       application))});
}
