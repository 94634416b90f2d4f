// fardel-get [--no-slice] URL
//
// Downloads one address through libFardel: progress on standard error, the delivered file's
// path as the last line of standard output. Exit status 0 on success, 1 with the error's
// description on standard error, 2 for a bad command line.

#include "ProgressDisplay.h"

#include <Fardel/Fardel.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

void usage()
{
    std::fputs("usage: fardel-get [--no-slice] URL\n", stderr);
}

struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::filesystem::path> file;
    std::optional<fardel::NEError> error;
};

} // namespace

int main(int argc, char** argv)
{
    bool noSlice = false;
    std::optional<std::string> url;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--no-slice") {
            noSlice = true;
        } else if (argument == "-h" || argument == "--help") {
            usage();
            return 0;
        } else if (!argument.empty() && argument[0] == '-') {
            usage();
            return 2;
        } else if (url) {
            usage();
            return 2;
        } else {
            url = argument;
        }
    }
    if (!url) {
        usage();
        return 2;
    }

    auto task = noSlice ? fardel::Fardel::downloadWithoutSlice(*url) : fardel::Fardel::download(*url);
    if (!task) {
        std::fprintf(stderr, "fardel-get: not an http or https address: %s\n", url->c_str());
        return 1;
    }
    ProgressDisplay display(::isatty(STDERR_FILENO) == 1);
    Outcome outcome;
    task->setProgressHandler(
        [&display](std::int64_t, std::int64_t done, std::int64_t total) { display.update(done, total); });
    task->setCompleteHandler(
        [&outcome](std::optional<std::filesystem::path> file, std::optional<fardel::NEError> error) {
            std::lock_guard lock(outcome.mutex);
            if (outcome.finished) {
                return;
            }
            outcome.finished = true;
            outcome.file = std::move(file);
            outcome.error = std::move(error);
            outcome.done.notify_all();
        });
    task->resume();

    std::unique_lock lock(outcome.mutex);
    outcome.done.wait(lock, [&] { return outcome.finished; });
    display.finish();
    int status = 0;
    if (outcome.file) {
        std::printf("%s\n", outcome.file->c_str());
    } else {
        std::string description = outcome.error ? outcome.error->description() : "the download ended without a file";
        std::fprintf(stderr, "fardel-get: %s\n", description.c_str());
        status = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The library's threads keep running until the process ends; ending it here spares them
    // the static destructors.
    ::_exit(status);
}
