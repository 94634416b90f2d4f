#pragma once

#include "Fardel/Export.h"
#include "Fardel/NEError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace fardel {

// Progress, for both kinds of transfer: (bytes received since the last call, bytes received in
// all, bytes expected in all or NETransferSizeUnknown). Bytes received count once each, never
// beyond what is expected; they start from 0 again only when the download starts over from the
// first byte (the server's file changed, say).
using NEProgressHandler = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;
// Completion: the finished file and no error, or no file and the error.
using NECompleteHandler = std::function<void(std::optional<std::filesystem::path>, std::optional<NEError>)>;
// Whether the download is (or would be) sliced; the error is always none.
using NESliceVerdictHandler = std::function<void(bool, std::optional<NEError>)>;
// An automatic retry is starting: the number of attempts in a row that have failed since the
// download last moved on (1, 2, …).
using NERetryHandler = std::function<void(std::int64_t)>;
// Called once the transfer has stopped.
using NESuspendHandler = std::function<void()>;

// The third progress value of a download whose server sent no length.
inline constexpr std::int64_t NETransferSizeUnknown = -1;

// What every kind of transfer offers. Handlers are copied when set; they run on the library's
// threads, never on the caller's (see NETask).
class FARDEL_EXPORT NETaskProtocol {
public:
    virtual ~NETaskProtocol();

    virtual void resume() = 0;
    virtual void suspend() = 0;
    virtual void suspend(NESuspendHandler handler) = 0;
    virtual void cancel() = 0;
    virtual bool isRunning() = 0;
    virtual void isSliceDownloadEnabled(NESliceVerdictHandler handler) = 0;
    virtual NEProgressHandler progressHandler() = 0;
    virtual void setProgressHandler(NEProgressHandler handler) = 0;
    virtual NECompleteHandler completeHandler() = 0;
    virtual void setCompleteHandler(NECompleteHandler handler) = 0;
};

} // namespace fardel
