/*
 * Drives libcurl from one endless thread. post queues a command and wakes the thread; the loop
 * runs the queued commands, lets curl move data, hands finished requests to their Transfer, and
 * then waits in the poll for at most a second.
 */
#include "Fardel/Http/Engine.h"

#include "Fardel/Http/Transfer.h"
#include "Support/HttpRequest.h"

#include <curl/curl.h>
#include <pthread.h>
#include <thread>

namespace fardel::Http {

Engine& Engine::shared()
{
    // One engine per process, made on first use; it lives until the process ends.
    static Engine* engine = new Engine();
    return *engine;
}

Engine::Engine()
{
    ensureCurlInitialized();
    multi_ = curl_multi_init();
    std::thread([this] { run(); }).detach();
}

void Engine::post(std::function<void()> command)
{
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
}

void Engine::run()
{
    pthread_setname_np(pthread_self(), "Fardel.HTTP");
    std::vector<std::function<void()>> batch;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Taking the whole batch frees the mutex before the commands run, so a command can
            // post another, which runs in the next round.
            batch.swap(commands_);
        }
        for (auto& command : batch) {
            command();
        }
        batch.clear();

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            // Both values are read first because the message does not survive removing its easy
            // handle from the multi handle.
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
            if (transfer != nullptr) {
                transfer->engineDone(code);
            }
        }
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

} // namespace fardel::Http
