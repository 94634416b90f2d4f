/*
 * Decides whether an unpacked application may be used, in two stages. The bundle's own files are
 * examined first, and only a bundle without a defect goes on to the spctl run. Both partial checks
 * can be called alone and leave the log line to assess, which turns either outcome into one
 * failure cause. Nothing is kept between calls, so a verdict holds only for the files as they were
 * at that moment.
 */
#include "ProductInstaller/Unarchiving/ApplicationAssessment.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "Support/AtomicFile.h"
#include "Support/Bundle.h"
#include "Support/Log.h"
#include "Support/Utf8.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace ApplicationAssessment {

namespace {

constexpr const char* assessmentOutputName = "com.Installer.TempFile";
// Every system this installer runs on counts as one that requires notarization.
constexpr const char* requiredAssessmentSource = "Notarized Developer ID";

std::string lowerCased(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // signed char would hold for UTF-8 bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

fs::file_type typeOf(const fs::path& path)
{
    // The last component is not followed, so a link never passes for a regular file or a
    // directory. A failed lookup yields a type that matches neither, which is why the error is not
    // examined.
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

} // namespace

std::optional<PIFailureCause::Kind> bundleDefect(const fs::path& application)
{
    auto bundle = Bundle::open(application);
    if (!bundle) {
        return PIFailureCause::Kind::NoExecutable;
    }
    // Read as the platform reads it: a property list holding a dictionary, in a real file.
    if (typeOf(bundle->infoPlistPath()) != fs::file_type::regular ||
        !readPropertyListDictionary(bundle->infoPlistPath())) {
        return PIFailureCause::Kind::DamagedInfoPlist;
    }
    // The program is a file of the bundle itself: no link on the way, nothing but a regular
    // file that its owner may run.
    const auto executable = bundle->executablePath();
    // The presence test must come first, since the later operands dereference the path.
    if (!executable || typeOf(bundle->contentsPath()) != fs::file_type::directory ||
        typeOf(executable->parent_path()) != fs::file_type::directory) {
        return PIFailureCause::Kind::NoExecutable;
    }
    struct stat status {};
    if (::lstat(executable->c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) == 0) {
        return PIFailureCause::Kind::NoExecutable;
    }
    return std::nullopt;
}

bool isSignatureAccepted(const fs::path& application, UnarchiveNotes* notes)
{
    // The assessment would follow a link to whatever signed application it leads to.
    const fs::path bundle = application.filename().empty() ? application.parent_path() : application;
    // A trailing slash leaves the filename empty and would make the lookup follow a link, so
    // "/x/A.app/" is tested as "/x/A.app".
    if (typeOf(bundle) != fs::file_type::directory) {
        return false;
    }
    const fs::path spctl = systemToolPath(SystemTool::Spctl);
    std::error_code error;
    if (!fs::exists(spctl, error)) {
        noteEvent(notes, UnarchiveEvent::AssessmentToolMissing);
        return false;
    }
    const auto outputFile = createUniqueTempFile(assessmentOutputName);
    if (!outputFile) {
        return false;
    }
    ProcessOptions options;
    options.outputFile = *outputFile;
    auto finished = runProcess(spctl, {"-a", "-v", application.string()}, options);
    // The text must be read before the file is removed. An unreadable file becomes empty text,
    // which fails the search for "accepted" below.
    const std::string output = readWholeFile(*outputFile).value_or(std::string());
    fs::remove(*outputFile, error);
    if (!finished || finished->exitStatus != 0 || !isValidUtf8(output)) {
        return false;
    }
    const std::string text = lowerCased(output);
    // Exit status 0 is not enough: the text must hold both phrases. One saying "accepted" with
    // "source=Developer ID" passes here but fails the source test below.
    if (text.find("accepted") == std::string::npos) {
        return false;
    }
    return text.find(lowerCased(requiredAssessmentSource)) != std::string::npos;
}

std::optional<PIFailureCause> assess(const fs::path& application, UnarchiveNotes* notes)
{
    std::optional<PIFailureCause> refusal;
    // A defect settles the matter without running spctl, so a missing tool is noted only for a
    // bundle that could start.
    if (auto defect = bundleDefect(application)) {
        refusal = PIFailureCause{*defect};
    } else if (!isSignatureAccepted(application, notes)) {
        refusal = PIFailureCause{PIFailureCause::Kind::SignatureRejected};
    }
    if (refusal) {
        SystemLog::write("Application refused: " + application.string() + ": " + refusal->logLine());
    }
    return refusal;
}

} // namespace ApplicationAssessment
