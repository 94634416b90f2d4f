// fardel-get as people and benchmarks run it, and a sliced download that survives the end of
// its process (SIGKILL) and continues from its record in the next one.

#include "tests/Fardel/DownloadTestSupport.h"

#include "Support/PropertyList.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fardel {

namespace fs = std::filesystem;

namespace {

// 5 MiB, the length of one range in a sliced download. A 12,000,000-byte file splits into
// 0-5242879, 5242880-10485759 and a shorter last range, 10485760-11999999.
constexpr std::int64_t slice = 5242880;

// Runs the command as a real child process, while a thread drains its two output pipes into
// strings. Those strings are filled without a lock, so they are settled only once wait() or kill()
// has returned, because both join that thread.
class FardelGet {
public:
    // `launcher`: a command (absolute path first) that runs fardel-get, prlimit say.
    explicit FardelGet(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                       std::vector<std::string> launcher = {})
    {
        // The launcher's words come first, so args[0] is the launcher when there is one and the
        // command itself otherwise. posix_spawn does not search PATH, hence the absolute path.
        std::vector<std::string> argv = launcher;
        argv.push_back(FARDEL_GET_FILE);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        // The loop goes by reference because the pointers must lead into argv's own strings.
        // Neither argv nor env may change between here and the spawn.
        for (auto& argument : argv) {
            args.push_back(argument.data());
        }
        args.push_back(nullptr);
        // The child gets this process's environment with the caller's entries appended behind it.
        // An entry whose name is already there is added, not substituted.
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            env.emplace_back(*entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        int out[2];
        int err[2];
        // Close-on-exec keeps the original pipe ends out of the child, which gets only the copies
        // made by dup2 below. A stray write end in this or another child would keep the reader
        // from ever seeing the end of the output.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // posix_spawn returns the error number itself, so 0 is the only success.
        EXPECT_EQ(::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The parent's write ends are closed by now, so end of file arrives as soon as the child's
        // side has let go of its copies.
        out_ = out[0];
        err_ = err[0];
        // Started last, because collect() reads out_ and err_ as soon as it runs.
        reader_ = std::thread([this] { collect(); });
    }

    ~FardelGet()
    {
        // A test that leaves early through an ASSERT still has its child killed and reaped here.
        // The reader has to be joined before the descriptors it polls are closed.
        if (!exited_) {
            kill(SIGKILL);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        ::close(out_);
        ::close(err_);
    }

    // Blocks until the process has ended, so it suits only signals that end it.
    void kill(int signal)
    {
        ::kill(pid_, signal);
        wait();
    }

    // The exit status, or 128 + signal.
    int wait()
    {
        // A pid may be waited for once; after that the system can give it to another process.
        // Later calls return the stored status, for example 137 (128 + 9) after SIGKILL.
        if (!exited_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            exited_ = true;
        }
        // The reader stops only at end of file on both pipes, so joining it after the process has
        // ended also brings in what was still buffered there.
        if (reader_.joinable()) {
            reader_.join();
        }
        return exitStatus_;
    }

    const std::string& standardOutput() const { return standardOutput_; }
    const std::string& standardError() const { return standardError_; }

private:
    void collect()
    {
        // Both pipes are polled together. Reading one to its end first could leave the child
        // blocked on the other once that one is full.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = 2;
        char buffer[4096];
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not only POLLIN: a closed pipe may report just POLLHUP, and
                // the read that follows then returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    // poll ignores negative descriptors, so a finished pipe drops out while the
                    // other goes on. The descriptor itself stays open until the destructor.
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                (i == 0 ? standardOutput_ : standardError_).append(buffer, static_cast<size_t>(n));
            }
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::thread reader_;
    std::string standardOutput_;
    std::string standardError_;
    bool exited_ = false;
    int exitStatus_ = -1;
};

// Drops trailing newlines before looking for the last one, so "a\nb\n" gives "b". Text without a
// newline comes back whole, and empty text stays empty.
std::string lastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

// One way of calling the command; expectProbe says whether a HEAD request should reach the server
// before the data.
struct CommandCase {
    const char* name;
    bool noSlice;
    bool expectProbe;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const CommandCase& value, std::ostream* out)
{
    *out << value.name;
}

class FardelGetDownload : public ::testing::TestWithParam<CommandCase> {};

TEST_P(FardelGetDownload, PrintsTheDeliveredPathLastAndProgressOnStandardError)
{
    const CommandCase& command = GetParam();
    ServedFile file;
    // More than one slice (5,242,880 + 757,120 bytes), so the sliced case has to put two ranges
    // together.
    file.content = patternedContent(6000000, 101);
    FaultServer server;
    // The handler holds a reference to file and runs on the server's threads. file is declared
    // first and so outlives the server, whose destructor joins them.
    server.setHandler([&](const FaultServer::Request& request) { return file.reply(request); });
    server.start();
    const std::string path = std::string("/cli/") + command.name + ".bin";
    std::vector<std::string> arguments;
    if (command.noSlice) {
        arguments.push_back("--no-slice");
    }
    arguments.push_back(server.url(path));
    FardelGet run(arguments);
    ASSERT_EQ(run.wait(), 0) << run.standardError();
    fs::path delivered = lastLine(run.standardOutput());
    EXPECT_EQ(delivered.parent_path(), temporaryFolder());
    EXPECT_EQ(sha256(readWhole(delivered)), sha256(file.content));
    EXPECT_NE(run.standardError().find("100.0%"), std::string::npos) << run.standardError();
    // A sliced download asks with HEAD exactly once, while --no-slice must not ask at all.
    EXPECT_EQ(server.requests("HEAD", path).size(), command.expectProbe ? 1u : 0u);
    fs::remove(delivered);
}

const CommandCase commandCases[] = {
    {"Sliced", false, true},
    {"NoSlice", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FardelGetDownload, ::testing::ValuesIn(commandCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FardelGetCommand, AFailedDownloadExitsWithOneAndTheErrorsDescription)
{
    FaultServer server;
    server.setHandler([](const FaultServer::Request&) {
        FaultServer::Reply reply;
        reply.closeWithoutAnswer = true;
        return reply;
    });
    server.start();
    // With the scale at 0 the repeated attempts come without a wait. The test expects 81 requests
    // in all before the command gives up.
    FardelGet run({"--no-slice", server.url("/cli/unreachable.bin")}, {"FARDEL_TEST_RETRY_DELAY_SCALE=0"});
    EXPECT_EQ(run.wait(), 1);
    // Only the start of the message is matched, up to the error domain; the apostrophe is the
    // typographic one, U+2019.
    EXPECT_NE(run.standardError().find(
                  "fardel-get: The operation couldn\u2019t be completed. (NEHTTPErrorDomain error"),
              std::string::npos)
        << run.standardError();
    EXPECT_TRUE(run.standardOutput().empty());
    EXPECT_EQ(server.requests().size(), 81u);
}

// A disk error (here: a file grown past the size the process may write, EFBIG) ends the
// download at once, of either kind, with the system's error number and the library's text;
// what is on disk stays, and the next run goes on from it instead of starting over.
class DiskError : public ::testing::TestWithParam<bool> {};

TEST_P(DiskError, EndsTheDownloadAtOnceAndTheNextRunGoesOnFromWhatIsOnDisk)
{
    const bool sliced = GetParam();
    ::signal(SIGXFSZ, SIG_IGN); // inherited: the write fails instead of killing the process
    // The limited run may grow a file to 8,388,608 bytes. The first slice, ending at 5,242,880,
    // fits below that, but the second would end at 10,485,760 and the whole file at 12,000,000, so
    // both kinds hit the limit midway.
    const std::string content = patternedContent(12000000, 105);
    // Atomic because the server's connection threads read it while the test's thread clears it
    // between the two runs.
    std::atomic<bool> limited{true};
    auto laterRanges = std::make_shared<FaultServer::Gate>();
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = content;
        file.headStatus = sliced ? 200 : 405;
        auto reply = file.reply(request);
        auto range = requestedRange(request);
        if (limited && sliced && range && range->first > 0) {
            reply.gate = laterRanges; // the first range is on disk before the others fail
        }
        return reply;
    });
    server.start();
    const std::string path = sliced ? "/cli/disk-sliced.bin" : "/cli/disk-full.bin";
    const std::string url = server.url(path);
    std::vector<std::string> arguments{url};
    if (!sliced) {
        arguments.insert(arguments.begin(), "--no-slice");
    }
    const fs::path folder = sliced ? sliceCacheFolder(url, "fardel-get") : fullCacheFolder(url);
    {
        // A retry would wait 5,000 s: a download that ends at all did not retry.
        FardelGet limitedRun(arguments, {"FARDEL_TEST_RETRY_DELAY_SCALE=1000"},
                             {"/usr/bin/prlimit", "--fsize=8388608"});
        if (sliced) {
            // The record belongs to another process and may not exist yet or may lack the key, so
            // each try reads it afresh and counts both as not ready.
            ASSERT_TRUE(waitUntil([&] {
                auto record = readPropertyListDictionary(folder / "temp.plist");
                return record && record->contains("WrittenLength") &&
                       record->at("WrittenLength").integerValue() == slice;
            })) << limitedRun.standardError();
            laterRanges->open();
        }
        ASSERT_EQ(limitedRun.wait(), 1);
        // The sliced download names the last part of the path in its message, the single stream
        // the whole address.
        const std::string subject = sliced ? "disk-sliced.bin" : url;
        EXPECT_NE(limitedRun.standardError().find("fardel-get: " + subject + ": 磁盘写入失败！" + std::strerror(EFBIG)),
                  std::string::npos)
            << limitedRun.standardError();
        EXPECT_TRUE(limitedRun.standardOutput().empty());
    }
    if (sliced) {
        auto record = readPropertyListDictionary(folder / "temp.plist");
        ASSERT_TRUE(record) << "the record was lost";
        EXPECT_EQ(record->at("WrittenLength").integerValue(), slice);
        // At least one slice, not exactly one: parts of later ranges may have reached the file
        // before the limit stopped them. Only WrittenLength tells what counts as fetched.
        EXPECT_GE(fs::file_size(folder / "download.data"), static_cast<std::uintmax_t>(slice));
    } else {
        EXPECT_TRUE(fs::exists(folder / "ResumeData")) << "what was fetched was lost";
    }
    // Requests before this index belong to the limited run, which has ended, so everything after
    // it comes from the second.
    const std::size_t before = server.requests("GET", path).size();
    limited = false;

    FardelGet again(arguments);
    ASSERT_EQ(again.wait(), 0) << again.standardError();
    EXPECT_EQ(sha256(readWhole(lastLine(again.standardOutput()))), sha256(content));
    // Ranges may arrive in any order, and a multiset also shows one that was fetched twice.
    std::multiset<std::string> fetchedAgain;
    auto gets = server.requests("GET", path);
    for (std::size_t i = before; i < gets.size(); ++i) {
        fetchedAgain.insert(gets[i].header("range").value_or("whole file"));
    }
    if (sliced) {
        // The sliced download writes "Bytes=" and the single stream "bytes="; the server accepts
        // both because it lower-cases the value before parsing.
        EXPECT_EQ(fetchedAgain, (std::multiset<std::string>{"Bytes=5242880-10485759", "Bytes=10485760-11999999"}))
            << "the range on disk was fetched again";
    } else {
        ASSERT_EQ(fetchedAgain.size(), 1u);
        EXPECT_TRUE(fetchedAgain.begin()->starts_with("bytes=")) << "started over: " << *fetchedAgain.begin();
    }
    laterRanges->open();
}

INSTANTIATE_TEST_SUITE_P(BothKinds, DiskError, ::testing::Values(true, false),
                         [](const auto& testInfo) { return testInfo.param ? "Sliced" : "SingleStream"; });

TEST(FardelGetCommand, ABadCommandLineIsRefused)
{
    // No address, an unknown option and two addresses are usage errors with status 2. The ftp
    // address further down has the right form for the command line, so it fails with status 1
    // instead.
    for (std::vector<std::string> arguments : {std::vector<std::string>{},
                                               {"--bogus", "http://127.0.0.1:9/x"},
                                               {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"}}) {
        FardelGet run(arguments);
        EXPECT_EQ(run.wait(), 2);
        EXPECT_NE(run.standardError().find("usage: fardel-get [--no-slice] URL"), std::string::npos);
    }
    FardelGet notAnAddress({"ftp://127.0.0.1/file"});
    EXPECT_EQ(notAnAddress.wait(), 1);
}

TEST(SlicedDownloadAcrossProcesses, AKilledProcessLeavesARecordTheNextOneFinishesFrom)
{
    // Exactly six slices of 5,242,880 bytes.
    const std::string content = patternedContent(31457280, 102);
    std::atomic<bool> firstRun{true};
    auto held = std::make_shared<FaultServer::Gate>();
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = content;
        auto reply = file.reply(request);
        auto range = requestedRange(request);
        if (firstRun && range && range->first >= static_cast<std::uint64_t>(2 * slice)) {
            reply.gate = held; // only the first two slices arrive in the first run
        }
        return reply;
    });
    server.start();
    const std::string url = server.url("/cli/killed.bin");
    const fs::path recordFile = sliceCacheFolder(url, "fardel-get") / "temp.plist";
    auto recorded = [&]() -> std::optional<PlistDictionary> { return readPropertyListDictionary(recordFile); };

    std::vector<std::string> unfinished;
    {
        FardelGet first({url});
        ASSERT_TRUE(waitUntil([&] {
            auto now = recorded();
            // Waiting for all six range requests as well as the two recorded slices keeps a late
            // request of the first run from being counted as one of the second.
            return now && now->at("WrittenLength").integerValue() == 2 * slice &&
                   rangeHeaders(server, "/cli/killed.bin").size() == 6;
        })) << first.standardError();
        // SIGKILL cannot be caught, so the process gets no chance to save anything: the record has
        // to be complete on disk already.
        first.kill(SIGKILL);
        auto now = recorded();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->at("ExpectedLength").integerValue(), 31457280);
        // Each entry is a string of the form "{offset, length}". The four held slices start at
        // 10,485,760, which is 2 * 5,242,880.
        for (const auto& entry : *now->at("FailureRanges").array()) {
            unfinished.push_back(*entry.string());
        }
    }
    EXPECT_EQ(unfinished, (std::vector<std::string>{"{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}",
                                                    "{26214400, 5242880}"}));
    const std::size_t requestsOfTheFirstRun = server.requests().size();
    // Cleared before the second process starts, or its requests would be held at the gate too.
    firstRun = false;

    FardelGet second({url});
    ASSERT_EQ(second.wait(), 0) << second.standardError();
    fs::path delivered = lastLine(second.standardOutput());
    EXPECT_EQ(sha256(readWhole(delivered)), sha256(content));
    std::multiset<std::string> fetchedAgain;
    auto all = server.requests();
    for (std::size_t i = requestsOfTheFirstRun; i < all.size(); ++i) {
        if (all[i].method == "GET") {
            fetchedAgain.insert(all[i].header("range").value_or("whole file"));
        }
    }
    // Exactly the four unfinished ranges, with inclusive ends: 10485760 + 5242880 - 1 = 15728639.
    // A request for either of the first two slices would fail the comparison.
    EXPECT_EQ(fetchedAgain, (std::multiset<std::string>{"Bytes=10485760-15728639", "Bytes=15728640-20971519",
                                                        "Bytes=20971520-26214399", "Bytes=26214400-31457279"}));
    // After delivery the whole cache folder is gone, not just the record.
    EXPECT_FALSE(fs::exists(recordFile.parent_path()));
    held->open();
}

TEST(SlicedDownloadAcrossProcesses, AFileReplacedOnTheServerMeanwhileIsFetchedWholeAndDeliveredAsIs)
{
    const std::string original = patternedContent(31457280, 103);
    const std::string replacement = patternedContent(31457280, 104);
    std::atomic<bool> replaced{false};
    auto held = std::make_shared<FaultServer::Gate>();
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = replaced ? replacement : original;
        // Both contents have the same length, so a comparison of sizes cannot tell them apart; the
        // entity tag changes along with the bytes.
        file.entityTag = replaced ? "\"second\"" : "\"first\"";
        auto reply = file.reply(request);
        auto range = requestedRange(request);
        if (!replaced && range && range->first >= static_cast<std::uint64_t>(5 * slice)) {
            reply.gate = held; // five slices arrive in the first run
        }
        return reply;
    });
    server.start();
    const std::string url = server.url("/cli/replaced.bin");
    const fs::path recordFile = sliceCacheFolder(url, "fardel-get") / "temp.plist";
    {
        FardelGet first({url});
        ASSERT_TRUE(waitUntil([&] {
            auto now = readPropertyListDictionary(recordFile);
            // 26,214,400 bytes: all but the last slice are recorded, so a second run that trusted
            // the record would deliver mostly old data.
            return now && now->at("WrittenLength").integerValue() == 5 * slice;
        })) << first.standardError();
        first.kill(SIGKILL);
    }
    replaced = true; // the same length, another entity tag

    FardelGet second({url});
    ASSERT_EQ(second.wait(), 0) << second.standardError();
    fs::path delivered = lastLine(second.standardOutput());
    // The digest covers the whole file, so even one slice left from the original would change it.
    EXPECT_EQ(sha256(readWhole(delivered)), sha256(replacement)) << "bytes of the earlier file were delivered";
    held->open();
}

TEST(FardelGetCommand, ASecondRunForTheSamePathFailsAtOnceWhileTheFirstDeliversItsFile)
{
    const std::string content = patternedContent(12000000, 105);
    auto held = std::make_shared<FaultServer::Gate>();
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        ServedFile file;
        file.content = content;
        auto reply = file.reply(request);
        // The server holds back only bodies, and HEAD has none. The probe is therefore answered at
        // once, and the first run stays in the middle of its download for as long as the test
        // needs.
        reply.gate = held;
        return reply;
    });
    server.start();
    const std::string url = server.url("/cli/twice.bin");
    FardelGet first({url});
    ASSERT_TRUE(waitUntil([&] { return !server.requests("GET", "/cli/twice.bin").empty(); }));

    // The same path on another host name: the same cache folder.
    FardelGet second({"http://localhost:" + url.substr(url.rfind(':') + 1)});
    // The gate is still closed here, so the second run must give up by itself rather than wait for
    // the first to finish.
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.standardError().find("twice.bin: 缓存目录正被另一个下载使用！"), std::string::npos)
        << second.standardError();
    EXPECT_TRUE(second.standardOutput().empty());
    for (const auto& request : server.requests("GET", "/cli/twice.bin")) {
        // Both names lead to the same server, so only the Host header tells which run sent a
        // request.
        EXPECT_FALSE(request.header("host").value_or("").starts_with("localhost")) << "the second run fetched data";
    }

    // Opened only after the second run has been checked; the first must then finish undisturbed by
    // it.
    held->open();
    ASSERT_EQ(first.wait(), 0) << first.standardError();
    fs::path delivered = lastLine(first.standardOutput());
    EXPECT_EQ(sha256(readWhole(delivered)), sha256(content));
}

} // namespace

} // namespace fardel
