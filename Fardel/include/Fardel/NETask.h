#pragma once

#include "Fardel/Export.h"
#include "Fardel/NETaskProtocol.h"

#include <memory>
#include <string>

namespace fardel {

class NETaskImpl;

// The download handle that Fardel::download hands out. Its first resume asks the server
// whether it serves byte ranges and then creates the transfer: sliced when it does, a single
// stream otherwise; every operation is passed on to that transfer.
//
// Keep a reference for as long as the download is to go on: the library holds the handle
// only weakly, and a released handle stops its transfer.
class FARDEL_EXPORT NETask final : public NETaskProtocol {
public:
    struct WithoutSlice {};

    // A handle whose kind of transfer is decided at the first resume.
    explicit NETask(std::string url);
    // A handle with a single-stream transfer from the start.
    NETask(std::string url, WithoutSlice);
    ~NETask() override;

    NETask(const NETask&) = delete;
    NETask& operator=(const NETask&) = delete;

    const std::string& url() const;
    // The transfer, once it exists: the sliced one when set, else the single-stream one.
    std::shared_ptr<NETaskProtocol> task();

    void resume() override;
    void suspend() override;
    void suspend(NESuspendHandler handler) override;
    void cancel() override;
    bool isRunning() override;
    void isSliceDownloadEnabled(NESliceVerdictHandler handler) override;
    // The verdict of the probe that the first resume makes anyway: called once, on the
    // library's thread, as soon as the transfer is chosen (true: sliced), so that a caller
    // learns it without a second probe. Set on a handle whose transfer exists already, it is
    // called at once. A new handler replaces one that has not been called yet.
    void setSliceVerdictHandler(NESliceVerdictHandler handler);
    // Told, on the library's thread, each time the transfer starts an automatic retry after a
    // failed attempt (a lost connection, a time-out), so that a caller can say it is retrying;
    // a sliced transfer tells the highest count among its ranges, once each. Set it before
    // the first resume to hear of every retry.
    void setRetryHandler(NERetryHandler handler);
    NEProgressHandler progressHandler() override;
    void setProgressHandler(NEProgressHandler handler) override;
    NECompleteHandler completeHandler() override;
    void setCompleteHandler(NECompleteHandler handler) override;

private:
    const std::shared_ptr<NETaskImpl> impl_;
};

} // namespace fardel
