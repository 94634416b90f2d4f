/*
 * Passes download requests on to the shared NEDownloader and defines four string keys and the
 * fixed transfer limits.
 */
#include "Fardel/Fardel.h"

#include "Fardel/NEDownloader.h"

extern "C" {
// A const at namespace scope has internal linkage unless it was declared extern before, so the
// keys need such a declaration ahead of them to be visible elsewhere.
const char urlKey[] = "URL";
const char writtenLengthKey[] = "WrittenLength";
const char expectedLengthKey[] = "ExpectedLength";
const char failureRangesKey[] = "FailureRanges";
}

namespace fardel {

std::shared_ptr<NETask> Fardel::download(const std::string& url)
{
    return NEDownloader::shared().add(url);
}

std::shared_ptr<NETask> Fardel::downloadWithoutSlice(const std::string& url)
{
    return NEDownloader::shared().addWithoutSlice(url);
}

std::uint64_t Fardel::maxSliceBytesCount()
{
    // 5 * 1024 * 1024 bytes, which is 5 MiB.
    return 5242880;
}

std::uint64_t Fardel::maxConcurrentThreadCount()
{
    return 5;
}

std::uint64_t Fardel::maxRetryConnectCount()
{
    return 80;
}

double Fardel::retryConnectTimeInterval()
{
    return 5.0;
}

} // namespace fardel
