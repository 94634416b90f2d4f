/*
 * Removes the installed product and puts the result into words. uninstallInstalledProduct() finds
 * the copy and hands it to uninstallProduct(); uninstallReport() only reads what came back,
 * choosing a headline by outcome and adding detail lines.
 */
#include "ProductInstaller/Installation/Uninstallation.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Installation/InstalledProduct.h"
#include "ProductInstaller/Localization/Localized.h"

PIUninstallation uninstallInstalledProduct(const Bundle& configuration, const UserDefaults& defaults)
{
    const auto installed = findInstalledProduct(configuration, defaults);
    // The name is settled before the removal and kept beside the result, so the report can still
    // name a product that is gone.
    PIUninstallation uninstallation{productName(configuration, installed), {}};
    uninstallation.result = uninstallProduct({installed, bundleID(configuration).value_or("")});
    return uninstallation;
}

PIUninstallReport uninstallReport(const PIUninstallation& uninstallation)
{
    const std::string& name = uninstallation.productName;
    const PIUninstallResult& result = uninstallation.result;
    PIUninstallReport report;
    switch (result.outcome) {
    case PIUninstallOutcome::NothingInstalled:
        report.headline = formatted(localized("%@ is not installed: there is nothing to remove."), {name});
        break;
    case PIUninstallOutcome::Removed:
        report.headline = formatted(localized("%@ was uninstalled."), {name});
        break;
    case PIUninstallOutcome::Refused:
        report.headline = result.refusal == PIUninstallRefusal::Running
                              ? formatted(localized("%@ is running: quit it, then uninstall it."), {name})
                              : formatted(localized("%@ was not uninstalled."), {name});
        // The reason goes in ahead of the item lines, which are added whatever the outcome: a
        // refusal with one item removed and two left gives four lines.
        report.lines.push_back(result.reason);
        break;
    }
    for (const auto& item : result.removed) {
        report.lines.push_back(formatted(localized("Removed %@"), {item.string()}));
    }
    for (const auto& item : result.left) {
        report.lines.push_back(formatted(localized("Still there: %@"), {item.string()}));
    }
    return report;
}
