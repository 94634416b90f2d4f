// cpio -i [-d] [-m] [--no-preserve-owner] < ARCHIVE
//
// Extracts a cpio archive read from standard input into the current folder, as libarchive's
// bsdcpio does for a flat package's payload (which a minimal system lacks): the compression
// (gzip, bzip2, xz...) is recognised by itself, folders are made as needed (-d) and
// modification times kept (-m). Owners are never handed on (--no-preserve-owner is what it
// always does), nothing is written outside the folder (no absolute names, no "..", nothing
// through a link), and set-user-ID, set-group-ID and sticky bits are dropped.

#include "Support/ExpansionBudget.h"
#include "tools/Common/ArchiveExtraction.h"
#include "tools/Common/ToolProcess.h"

#include <limits>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* tool = "cpio";

int usage()
{
    return ToolProcess::fail(tool, "usage: cpio -i [-d] [-m] [--no-preserve-owner] < ARCHIVE");
}

// Whether the argument is a cluster of the one-letter options, with -i among the options.
bool readOptions(int argc, char** argv)
{
    bool extract = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--no-preserve-owner") {
            continue;
        }
        if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-') {
            return false;
        }
        for (char option : argument.substr(1)) {
            if (option == 'i') {
                extract = true;
            } else if (option != 'd' && option != 'm') {
                return false;
            }
        }
    }
    return extract;
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    if (!readOptions(argc, argv)) {
        return usage();
    }
    ExtractionOptions options;
    // A file's size bounds what it may expand to; a stream from a pipe (a payload that gunzip
    // decompresses on its way in) has no size to go by, and only the budget's absolute limits
    // hold for it.
    struct stat input {};
    options.archiveBytes = ::fstat(0, &input) == 0 && S_ISREG(input.st_mode)
                               ? static_cast<std::uint64_t>(input.st_size)
                               : std::numeric_limits<std::uint64_t>::max();
    ArchiveReader reader;
    if (auto failure = openArchiveStream(0, "standard input", ArchiveFormat::Cpio, reader); failure.failed()) {
        return ToolProcess::fail(tool, failure.message, failure.exitStatus);
    }
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    if (error) {
        return ToolProcess::fail(tool, "the current folder: " + error.message());
    }
    if (auto failure = extractEntries(reader.get(), folder, options); failure.failed()) {
        return ToolProcess::fail(tool, failure.message, failure.exitStatus);
    }
    return 0;
}
