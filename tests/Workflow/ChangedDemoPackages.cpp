/*
 * Packs the demo application into a package of a chosen kind, whole or changed in one way, and
 * lists the changes with the message each is expected to give. The demo is copied to a work
 * folder, changed there, signed again where the signature is not what the change is about, and
 * packed; the work folder is then removed. The change that leaves a program that cannot run is not
 * in the list and has a function of its own. Signing or packing that fails throws, so no caller
 * goes on with a missing package.
 */
#include "tests/Workflow/ChangedDemoPackages.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/FolderRemoval.h"
#include "Support/PropertyList.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <stdexcept>

void packDemoThatCannotStart(const std::filesystem::path& package, const std::filesystem::path& workFolder)
{
    packChangedDemo("zip", DemoChange::ProgramNotRunnable, package, workFolder);
}

// Of the refused cases, the two with the signature message are packed without signing again; the
// others carry a fresh signature, so that a different check is the one that refuses them.
const std::vector<PackedDemoCase>& packedDemoCases()
{
    static const std::vector<PackedDemoCase> cases = {
        {"Signed", DemoChange::None, true, ""},
        {"ProgramReplaced", DemoChange::ProgramReplaced, false, "The package's signature was not accepted."},
        {"SealRemoved", DemoChange::SealRemoved, false, "The package's signature was not accepted."},
        {"ProgramRemoved", DemoChange::ProgramRemoved, false,
         "The application in the package has no program that could be started."},
        {"ProgramNamedNothing", DemoChange::ProgramNamedNothing, false,
         "The application in the package has no program that could be started."},
        {"ProgramIsALink", DemoChange::ProgramIsALink, false,
         "The application in the package has no program that could be started."},
        {"InfoPlistDamaged", DemoChange::InfoPlistDamaged, false,
         "The application in the package has a damaged Info.plist."},
    };
    return cases;
}

// Each string goes unchanged to the packager as its first argument, and packChangedDemo compares
// with "pkg".
const std::vector<std::string>& packageKinds()
{
    static const std::vector<std::string> kinds = {"zip", "dmg", "pkg"};
    return kinds;
}

void signAsTheDemo(const std::filesystem::path& application)
{
    auto signedBundle = runProcess(PI_TOOLS_OUTPUT_DIR "/codesign",
                                   {"--sign", PI_DEMO_DIR "/keys/demo-signing.secret", application.string()});
    if (!signedBundle || signedBundle->exitStatus != 0) {
        throw std::runtime_error("cannot sign " + application.string());
    }
}

// `workFolder` is deleted whole at the end, so it must hold nothing else the caller needs.
void packChangedDemo(const std::string& kind, DemoChange change, const std::filesystem::path& package,
                     const std::filesystem::path& workFolder)
{
    namespace fs = std::filesystem;
    const fs::path application = workFolder / "Demo.app";
    copyTree(PI_DEMO_DIR "/Demo.app", application);
    const fs::path program = application / "Contents/MacOS/Demo";
    bool signAgain = true;
    switch (change) {
    case DemoChange::None:
        signAgain = false;
        break;
    case DemoChange::ProgramReplaced:
        writeFile(program, "#!/bin/sh\necho replaced > \"$DEMO_ARGV_FILE\"\n", 0755);
        signAgain = false;
        break;
    case DemoChange::SealRemoved:
        fs::remove_all(application / "Contents/_CodeSignature");
        signAgain = false;
        break;
    case DemoChange::ProgramRemoved:
        fs::remove(program);
        break;
    case DemoChange::ProgramNamedNothing: {
        auto plist = readPropertyListDictionary(application / "Contents/Info.plist");
        if (!plist) {
            throw std::runtime_error("the demo product has no Info.plist");
        }
        (*plist)["CFBundleExecutable"] = "Nothing";
        writePropertyListAtomically(application / "Contents/Info.plist", PlistValue(*plist));
        break;
    }
    case DemoChange::ProgramIsALink:
        fs::remove(program);
        // The target exists and can run, so only its being a link can be the reason for the
        // refusal.
        fs::create_symlink("/bin/true", program);
        break;
    case DemoChange::InfoPlistDamaged:
        // Cut off inside a key, so that it cannot be parsed as XML.
        writeFile(application / "Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>CFBundle");
        break;
    case DemoChange::ProgramNotRunnable:
        // A regular file with execute permission and a fresh signature: nothing is wrong with it
        // until the system is asked to run it.
        writeFile(program, "this is no program\n", 0755);
        break;
    }
    if (signAgain) {
        signAsTheDemo(application);
    }
    bool packed = false;
    if (kind == "pkg" && change == DemoChange::InfoPlistDamaged) {
        // The packager takes the package's identifier from the bundle's Info.plist, which a
        // damaged one does not give: this flat package is laid out here, as the packager does.
        auto payload = itemsOfFolder(application, "./Applications/Demo.app");
        payload.insert(payload.begin(), {folderItem("."), folderItem("./Applications")});
        writeArchive(package, ArchiveFormat::Xar,
                     {fileItem("Distribution", "<installer-gui-script/>"), folderItem("demo.pkg/"),
                      fileItem("demo.pkg/PackageInfo", "<pkg-info/>"),
                      fileItem("demo.pkg/Payload", archiveBytes(ArchiveFormat::Cpio, payload, true))});
        packed = fs::is_regular_file(package);
    } else {
        auto finished = runProcess(PI_DEMO_PACKAGER, {kind, application.string(), package.string()});
        packed = finished && finished->exitStatus == 0;
    }
    // Removed before the result is looked at, so that a failed packing leaves no work folder
    // behind either.
    FolderRemoval::removeTree(workFolder);
    if (!packed) {
        throw std::runtime_error("cannot make the package " + package.string());
    }
}
