/*
 * Joins a library task to the installation. startDownload wraps each callback it sets so that the
 * library's thread only posts a closure, and the installation's own handler runs where `post`
 * takes it. downloadOutcome then turns the file and error given to the completion into a path or a
 * StageFailure.
 */
#include "ProductInstaller/Installation/DownloadStage.h"

#include "Fardel/Fardel.h"
#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "Support/StandardFolders.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// The folders a download writes into: the temporary folder (a single stream, the delivered
// file) and the library's cache folder of sliced downloads.
std::vector<fs::path> downloadFolders(const Bundle& configuration)
{
    // Without an installer identifier only the temporary folder is named.
    std::vector<fs::path> folders = {StandardFolders::temporary()};
    if (auto identifier = bundleID(configuration)) {
        folders.push_back(StandardFolders::applicationSupport() / *identifier / "Fardel");
    }
    return folders;
}

} // namespace

std::shared_ptr<fardel::NETask> startDownload(const URL& url, DownloadHandlers handlers)
{
    auto task = fardel::Fardel::download(url.absoluteString());
    if (!task) {
        // A refused address takes the same road as a finished download, so the caller needs no
        // branch of its own for a null task.
        handlers.post([completion = handlers.completion] {
            completion(std::nullopt, fardel::NEError{fardel::NEHTTPErrorDomain, fardel::NEHTTPErrorUnsupportedURL});
        });
        return nullptr;
    }
    // The verdict of the probe the first resume makes: no second probe.
    task->setSliceVerdictHandler(
        [post = handlers.post, verdict = handlers.verdict](bool sliced, std::optional<fardel::NEError>) {
            post([verdict, sliced] { verdict(sliced); });
        });
    task->setProgressHandler([post = handlers.post, progress = handlers.progress](std::int64_t, std::int64_t received,
                                                                                  std::int64_t expected) {
        post([progress, received, expected] { progress(received, expected); });
    });
    task->setCompleteHandler(
        [post = handlers.post, completion = handlers.completion](std::optional<fs::path> file,
                                                                 std::optional<fardel::NEError> error) {
            post([completion, file = std::move(file), error = std::move(error)] { completion(file, error); });
        });
    // Resumed last, so that the handlers stand before the first callback can come.
    task->resume();
    return task;
}

StageOutcome<fs::path> downloadOutcome(const std::optional<fs::path>& file, const std::optional<fardel::NEError>& error,
                                       const Bundle& configuration)
{
    std::error_code missing;
    // The file has to exist, not just be named. If it does, an error beside it is ignored; a check
    // that itself fails counts as no file instead of throwing.
    if (file && fs::exists(*file, missing)) {
        return *file;
    }
    return StageFailure{InstallationFailure::DownloadFailed,
                        error ? std::optional<std::string>(error->description()) : std::nullopt,
                        downloadFailureCause(error, downloadFolders(configuration))};
}
