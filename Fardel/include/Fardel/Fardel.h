#pragma once

// The download library: one URL to one local file, in parallel 5 MiB byte ranges when the
// server serves ranges, else over one resumable stream. Everything it offers lives in the
// namespace fardel, except the C symbols at the end.

#include "Fardel/Export.h"
#include "Fardel/NEError.h"
#include "Fardel/NETask.h"
#include "Fardel/NETaskProtocol.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fardel {

class FARDEL_EXPORT Fardel {
public:
    Fardel() = delete;

    // A download that may be sliced. While a handle for the same address (the same absolute
    // address text) is still held by someone, that handle is returned. None when the text is
    // not an absolute http or https address.
    static std::shared_ptr<NETask> download(const std::string& url);
    // The same for a download that is always one stream.
    static std::shared_ptr<NETask> downloadWithoutSlice(const std::string& url);

    // The fixed tuning values.
    static std::uint64_t maxSliceBytesCount();       // 5,242,880 bytes per slice
    static std::uint64_t maxConcurrentThreadCount(); // 5 slices at a time per transfer
    static std::uint64_t maxRetryConnectCount();     // 80 attempts in a row without progress
    static double retryConnectTimeInterval();        // 5.0 seconds before each retry
};

} // namespace fardel

extern "C" {
FARDEL_EXPORT extern const double FardelVersionNumber;
FARDEL_EXPORT extern const unsigned char FardelVersionString[];
// The entries of the slice cache record "temp.plist".
FARDEL_EXPORT extern const char urlKey[];
FARDEL_EXPORT extern const char writtenLengthKey[];
FARDEL_EXPORT extern const char expectedLengthKey[];
FARDEL_EXPORT extern const char failureRangesKey[];
}
