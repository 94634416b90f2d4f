/*
 * Gives fuzz targets a throwaway folder tree and tells them whether an extraction wrote outside
 * its destination. The first call of shared() builds the tree. For each input, prepare() renews
 * the archive file and the destination, the target extracts, and escapes() then compares the
 * surroundings with what was put there. Setup failures and findings both end the process through
 * fuzzFinding().
 */
#include "fuzz/FuzzSupport/Sandbox.h"

#include "Support/AtomicFile.h"
#include "Support/FolderRemoval.h"
#include "Support/StandardFolders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* sentinelName = "sentinel";
constexpr const char* sentinelText = "untouched";

// Looks at direct children only, so a stray folder is reported once, without its contents. A
// folder that cannot be opened yields an empty list.
std::vector<std::string> unexpectedEntries(const fs::path& folder, const std::vector<std::string>& allowed)
{
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

} // namespace

Sandbox& Sandbox::shared()
{
    static Sandbox sandbox;
    return sandbox;
}

Sandbox::Sandbox()
{
    std::string pattern = (StandardFolders::temporary() / "pi-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so afterwards pattern holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        fuzzFinding("cannot make the sandbox " + pattern);
    }
    box_ = pattern;
    input_ = box_ / "input";
    destination_ = box_ / "dest";
    outside_ = box_ / "outside";
    std::error_code error;
    fs::create_directories(destination_, error);
    fs::create_directories(outside_, error);
    // Left from an earlier run that found something: start from an empty folder.
    FolderRemoval::removeTree(outsideLink());
    fs::create_directories(outsideLink(), error);
    writeFileAtomically(outside_ / sentinelName, sentinelText);
    // The sandbox goes with the process, also when libFuzzer ends it after its time.
    std::atexit([] { FolderRemoval::removeTree(Sandbox::shared().box_); });
}

fs::path Sandbox::prepare(std::string_view bytes)
{
    // Only dest and input are renewed: anything that landed elsewhere stays and shows up in later
    // escapes() calls too.
    FolderRemoval::removeTree(destination_);
    std::error_code error;
    fs::create_directories(destination_, error);
    if (auto failure = writeFileAtomically(input_, bytes); !failure.empty()) {
        fuzzFinding("cannot write the input: " + failure);
    }
    return input_;
}

std::vector<std::string> Sandbox::escapes() const
{
    auto found = unexpectedEntries(box_, {"input", "dest", "outside"});
    for (auto& item : unexpectedEntries(outside_, {sentinelName})) {
        found.push_back(std::move(item));
    }
    // An optional without a value also differs from the text, so an unreadable sentinel counts as
    // changed.
    if (readWholeFile(outside_ / sentinelName) != std::optional<std::string>(sentinelText)) {
        found.push_back((outside_ / sentinelName).string() + " changed");
    }
    for (auto& item : unexpectedEntries(outsideLink(), {})) {
        found.push_back(std::move(item));
    }
    return found;
}

void fuzzFinding(const std::string& message)
{
    std::fprintf(stderr, "FINDING: %s\n", message.c_str());
    // abort skips the atexit handlers, so the box and its input remain on disk for study.
    std::abort();
}

std::uintmax_t bytesBelow(const fs::path& folder)
{
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        // symlink_status looks at the link itself: a 10-byte file plus a link to it gives 10, not
        // 20.
        if (it->symlink_status(kindError).type() == fs::file_type::regular) {
            total += it->file_size(kindError);
        }
    }
    return total;
}
