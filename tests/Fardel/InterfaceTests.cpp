// The library's programming interface: exported symbols, the registry of handles, handles
// without a transfer, and how handlers reach the transfer.

#include "tests/Fardel/DownloadTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <vector>

namespace fardel {

namespace {

// Loads the built library and lists its symbol table to pin what it exports, then works with
// download handles, first without resuming them and then against a local FaultServer. A handle
// comes from Fardel::download or downloadWithoutSlice, handlers are set on it, and resume starts
// the transfer; the tests then wait for a request, a verdict or the completion before they check
// results. In the parametrised tests the HEAD status picks the kind of transfer: 200 leads to
// slices, 405 to a single stream.
TEST(FardelExports, DataSymbolsAreInTheDynamicTableByTheirNames)
{
    // RTLD_NOW resolves every undefined function at load, so a missing dependency fails here and
    // not at a later call. RTLD_LOCAL keeps the symbols out of the global scope, so the lookups
    // have to go through this handle.
    void* library = ::dlopen(FARDEL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* version = static_cast<const double*>(::dlsym(library, "FardelVersionNumber"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(*version, 1.0);
    auto* versionText = static_cast<const char*>(::dlsym(library, "FardelVersionString"));
    ASSERT_NE(versionText, nullptr);
    EXPECT_STREQ(versionText, "@(#)PROGRAM:Fardel  PROJECT:Fardel-1\n");
    const std::pair<const char*, const char*> keys[] = {
        {"urlKey", "URL"},
        {"writtenLengthKey", "WrittenLength"},
        {"expectedLengthKey", "ExpectedLength"},
        {"failureRangesKey", "FailureRanges"},
    };
    for (const auto& [symbol, value] : keys) {
        // dlsym returns the address of the symbol itself, so the cast gives readable text only
        // while each key is exported as a character array. If a key became a pointer variable, the
        // comparison would read the bytes of the pointer.
        auto* text = static_cast<const char*>(::dlsym(library, symbol));
        ASSERT_NE(text, nullptr) << symbol;
        EXPECT_STREQ(text, value) << symbol;
    }
    ::dlclose(library);
}

TEST(FardelExports, OnlyThePublicInterfaceIsExported)
{
    // Everything else (the library's internals, the tests' seams, Support, the standard
    // headers' template code) stays inside libFardel.so.
    std::string command = std::string("nm -D --defined-only -C '") + FARDEL_LIBRARY_FILE + "'";
    // -D reads the dynamic table, --defined-only drops what the library imports, and -C demangles,
    // which the comparison with names such as fardel::NETask depends on. The quotes keep a path
    // with spaces in one piece.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    std::vector<std::string> unexpected;
    std::set<std::string> cSymbols;
    std::size_t symbols = 0;
    const std::string classes[] = {"fardel::Fardel", "fardel::NETask", "fardel::NETaskProtocol", "fardel::NEError"};
    const std::string cNames[] = {"FardelVersionNumber", "FardelVersionString", "urlKey",  "writtenLengthKey",
                                  "expectedLengthKey",   "failureRangesKey",    "FARDEL_1"};
    // The "::" after the owner matters: a class whose name merely begins with fardel::NETask does
    // not pass as a member of it. Type information and vtables have no "::" after the owner, so
    // they are compared as whole names.
    auto ofAPublicClass = [&](const std::string& name) {
        return std::any_of(std::begin(classes), std::end(classes), [&](const std::string& owner) {
            return name.starts_with(owner + "::") || name.starts_with("non-virtual thunk to " + owner + "::") ||
                   name == "typeinfo for " + owner || name == "typeinfo name for " + owner ||
                   name == "vtable for " + owner;
        });
    };
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string entry(line);
        // An nm line holds address, type letter and name, and the name starts after the second
        // space. In "0000000000004010 D urlKey" the spaces are at 16 and 18, so the name begins at
        // 19. Searching for the second space only also keeps demangled names that contain spaces
        // whole.
        std::string name = entry.substr(entry.find(' ', entry.find(' ') + 1) + 1);
        // Cuts off a version suffix or, without one, the newline: "urlKey@@FARDEL_1" becomes
        // "urlKey". When "@@" is absent, find gives npos, the largest value, so min picks the
        // newline.
        name = name.substr(0, std::min(name.find("@@"), name.find('\n')));
        ++symbols;
        if (std::find(std::begin(cNames), std::end(cNames), name) != std::end(cNames)) {
            cSymbols.insert(name);
        } else if (!ofAPublicClass(name)) {
            unexpected.push_back(name);
        }
    }
    ::pclose(pipe);
    // popen succeeds even when the shell cannot run nm, and empty output would leave nothing
    // unexpected. The seven names in cNames alone must push the count above six.
    EXPECT_GT(symbols, 6u);
    // The set drops duplicates, so equal sizes mean that each name in cNames was seen at least
    // once.
    EXPECT_EQ(cSymbols.size(), std::size(cNames)) << "every C symbol is exported";
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected exports, the first: " << unexpected.front();
}

TEST(FardelTuning, TheShippedValuesAreFixed)
{
    // 5 * 1024 * 1024 bytes, which is 5 MiB.
    EXPECT_EQ(Fardel::maxSliceBytesCount(), 5242880u);
    EXPECT_EQ(Fardel::maxConcurrentThreadCount(), 5u);
    EXPECT_EQ(Fardel::maxRetryConnectCount(), 80u);
    EXPECT_EQ(Fardel::retryConnectTimeInterval(), 5.0);
}

TEST(FardelRegistry, TheSameAddressYieldsTheSameHandleWhileItIsHeld)
{
    const std::string url = "http://127.0.0.1:9/registry/setup.zip";
    auto first = Fardel::download(url);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Fardel::download(url), first);
    // Made by the other operation, returned all the same.
    EXPECT_EQ(Fardel::downloadWithoutSlice(url), first);
    EXPECT_NE(Fardel::download(url + "?other"), first);

    // The weak pointer watches the handle without owning it. The handles returned in the
    // comparisons above were temporaries and are gone, so first is the last owner in this test,
    // and its reset must expire the handle.
    std::weak_ptr<NETask> released = first;
    first.reset();
    EXPECT_TRUE(released.expired()) << "the registry must not keep a handle alive";
    // With the old handle gone, the same address must give a usable new one, even through the
    // other operation, and the registry must then find that one.
    auto second = Fardel::downloadWithoutSlice(url);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Fardel::download(url), second);
}

TEST(FardelRegistry, TextsThatAreNoDownloadAddressGiveNoHandle)
{
    // Covers empty text, a bare name, a path without a scheme, two schemes other than http, and an
    // http address without a host. Both operations must refuse each of them with a null handle.
    for (const char* text :
         {"", "setup.zip", "/tmp/setup.zip", "ftp://127.0.0.1/setup.zip", "file:///etc/passwd", "http://"}) {
        EXPECT_EQ(Fardel::download(text), nullptr) << text;
        EXPECT_EQ(Fardel::downloadWithoutSlice(text), nullptr) << text;
    }
}

TEST(FardelHandle, WithoutATransferNothingRunsAndSuspendAnswersAtOnce)
{
    auto task = Fardel::download("http://127.0.0.1:9/handle/none.zip");
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->task(), nullptr);
    bool suspended = false;
    // The flag is read right after the call without any waiting, so a handler that was merely
    // queued for later would fail the test.
    task->suspend([&] { suspended = true; });
    EXPECT_TRUE(suspended) << "called at once, on the caller's thread";
    // Suspending without a handler and cancelling must both be harmless while no transfer exists,
    // and neither may create one.
    task->suspend();
    task->cancel();
    EXPECT_EQ(task->task(), nullptr);
    EXPECT_EQ(task->url(), "http://127.0.0.1:9/handle/none.zip");
}

// Handlers kept by the handle reach the transfer that the first resume creates, of either
// kind, and handlers set later replace the transfer's.
class HandlerHandOver : public ::testing::TestWithParam<bool> {};

TEST_P(HandlerHandOver, HandlersSetBeforeResumeReachTheTransferAndLaterOnesReplaceThem)
{
    const bool sliced = GetParam();
    ServedFile file;
    file.content = patternedContent(600000, 7);
    file.headStatus = sliced ? 200 : 405;
    // Holds back the reply bodies so that the download cannot finish while the first observer is
    // still attached.
    auto gate = std::make_shared<FaultServer::Gate>();
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        auto reply = file.reply(request);
        reply.gate = gate; // bodies wait until the new handlers are in place
        return reply;
    });
    server.start();
    const std::string path = sliced ? "/handover/sliced.bin" : "/handover/full.bin";
    auto task = Fardel::download(server.url(path));
    DownloadObserver before;
    before.attach(*task);
    EXPECT_TRUE(static_cast<bool>(task->progressHandler()));
    EXPECT_TRUE(static_cast<bool>(task->completeHandler()));
    task->resume();
    // Waits for both a GET at the server and a visible transfer. Otherwise the second observer
    // could be attached while the handle still kept the handlers itself, and replacing those of a
    // running transfer would go untested.
    ASSERT_TRUE(waitUntil([&] { return !server.requests("GET", path).empty() && task->task() != nullptr; }));

    DownloadObserver after;
    // Must come before the gate opens; a completion delivered earlier would reach the first
    // observer.
    after.attach(*task);
    gate->open();
    auto completion = after.waitForCompletion();
    ASSERT_TRUE(completion);
    ASSERT_TRUE(completion->file) << completion->error->description();
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(file.content));
    EXPECT_FALSE(after.progress().empty());
    EXPECT_EQ(after.progress().back().done, 600000);
    EXPECT_TRUE(before.completions().empty()) << "the replaced completion handler was called";
    // Starts with the opposite of the expected answer, so a handler that is not called at once
    // fails the comparison below.
    bool isSliced = !sliced;
    task->isSliceDownloadEnabled([&](bool enabled, std::optional<NEError> error) {
        isSliced = enabled;
        EXPECT_FALSE(error);
    });
    EXPECT_EQ(isSliced, sliced);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, HandlerHandOver, ::testing::Values(true, false),
                         [](const auto& testInfo) { return testInfo.param ? "Sliced" : "SingleStream"; });

// The verdict of the probe that the first resume makes: told once, before the transfer's first
// byte, without a probe of its own; and at once when the transfer exists.
class SliceVerdict : public ::testing::TestWithParam<bool> {};

TEST_P(SliceVerdict, ComesFromTheFirstResumesProbeWithoutAnother)
{
    const bool sliced = GetParam();
    ServedFile file;
    file.content = patternedContent(300000, 5);
    file.headStatus = sliced ? 200 : 405;
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    const std::string path = sliced ? "/verdict/sliced.bin" : "/verdict/stream.bin";
    auto task = Fardel::download(server.url(path));

    // Handlers may run on library threads while the test's thread reads the results, so both sides
    // take this mutex.
    std::mutex mutex;
    std::vector<bool> verdicts;
    bool progressBeforeVerdict = false;
    task->setSliceVerdictHandler([&](bool enabled, std::optional<NEError> error) {
        std::lock_guard lock(mutex);
        verdicts.push_back(enabled);
        EXPECT_FALSE(error);
    });
    task->setProgressHandler([&](std::int64_t, std::int64_t, std::int64_t) {
        std::lock_guard lock(mutex);
        progressBeforeVerdict = progressBeforeVerdict || verdicts.empty();
    });
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion);
    ASSERT_TRUE(completion->file);
    {
        std::lock_guard lock(mutex);
        // Comparing the whole vector checks both the value and that the verdict was told exactly
        // once.
        EXPECT_EQ(verdicts, std::vector<bool>{sliced});
        EXPECT_FALSE(progressBeforeVerdict) << "the verdict comes before the first byte";
    }
    EXPECT_EQ(server.requests("HEAD", path).size(), 1u) << "one probe for the download";

    // Empty until the handler runs, so a missing call differs from either verdict. The HEAD count
    // after it shows that the answer came from the existing transfer and not from another probe.
    std::optional<bool> later;
    task->setSliceVerdictHandler([&](bool enabled, std::optional<NEError>) { later = enabled; });
    EXPECT_EQ(later, sliced) << "told at once once the transfer exists";
    EXPECT_EQ(server.requests("HEAD", path).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, SliceVerdict, ::testing::Values(true, false),
                         [](const auto& testInfo) { return testInfo.param ? "Sliced" : "SingleStream"; });

TEST(FardelHandle, SliceVerdictBeforeResumeProbesAndAfterwardsAnswersAtOnce)
{
    ServedFile file;
    file.content = patternedContent(4000, 3);
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    auto task = Fardel::download(server.url("/verdict/file.bin"));

    std::mutex mutex;
    std::optional<bool> verdict;
    task->isSliceDownloadEnabled([&](bool enabled, std::optional<NEError> error) {
        std::lock_guard lock(mutex);
        verdict = enabled;
        EXPECT_FALSE(error);
    });
    // No transfer exists yet, so the answer has to wait for a HEAD request, and the test polls for
    // it under the lock.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return verdict.has_value();
    }));
    EXPECT_TRUE(*verdict);
    EXPECT_EQ(task->task(), nullptr) << "the probe creates no transfer";
    EXPECT_EQ(server.requests("HEAD", "/verdict/file.bin").size(), 1u);

    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(observer.waitForCompletion());
    // Taken after completion, when the download needs no more requests, so that any increase would
    // come from the question asked next.
    const std::size_t requestsBefore = server.requests().size();
    bool answered = false;
    task->isSliceDownloadEnabled([&](bool enabled, std::optional<NEError>) {
        answered = true;
        EXPECT_TRUE(enabled);
    });
    EXPECT_TRUE(answered) << "answered at once once the transfer exists";
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

} // namespace

} // namespace fardel
