#pragma once

#include <functional>
#include <mutex>
#include <vector>

typedef void CURLM;

namespace fardel::Http {

// The one thread that drives every request of the process through one libcurl multi handle.
// Everything that touches an easy handle runs there.
class Engine {
public:
    static Engine& shared();

    // Runs the command on the engine thread, after the commands posted before it.
    void post(std::function<void()> command);

    // Engine thread only.
    CURLM* multi() const { return multi_; }

private:
    Engine();
    void run();

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<std::function<void()>> commands_;
};

} // namespace fardel::Http
