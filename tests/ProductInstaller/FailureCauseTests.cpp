/*
 * Checks how a failed download or write is turned into a cause that people can read. An error from
 * the library goes through downloadFailureCause together with the folders written to, while a bare
 * errno and one folder go through writeFailureCause; both give a PIFailureCause, whose line() is
 * compared with exact English text or which is compared as a whole. noteFailureCause stores such a
 * cause in a place the caller offers, and its tests depend on the order of the calls. The test
 * with a full disk needs a small mounted disk and is skipped where that cannot be had.
 */
#include "ProductInstaller/Installation/PIFailureCause.h"
#include "tests/TestSupport/SmallDisk.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace fs = std::filesystem;

namespace {

using namespace fardel;
using Kind = PIFailureCause::Kind;

TEST(DownloadFailureCause, FollowsTheErrorTheLibraryDelivered)
{
    TemporaryDirectory folder("causes");
    const std::vector<fs::path> downloadFolders = {folder.path()};
    struct Case {
        std::optional<NEError> error;
        std::string line;
    };
    const std::string noSpace = "There is not enough space in " + folder.path().string() + ".";
    const std::string notWritten = "The package could not be written in " + folder.path().string() + ".";
    // The domain decides along with the code. ENOSPC and EDQUOT both count as a lack of space,
    // while EROFS and EIO, like the library's own codes for a file or record it could not write,
    // give the line about writing. Four different connection errors share "The network was lost."
    // A status error puts its code into the text, so 404 gives "The server answered 404." No error
    // at all, a cancelled download and a cache folder in use end in the general line.
    const Case cases[] = {
        {std::nullopt, "The package could not be downloaded."},
        {NEError{NEPOSIXErrorDomain, ENOSPC}, noSpace},
        {NEError{NEPOSIXErrorDomain, EDQUOT}, noSpace},
        {NEError{NEPOSIXErrorDomain, EROFS}, notWritten},
        {NEError{NEPOSIXErrorDomain, EIO}, notWritten},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorCannotWriteToFile}, notWritten},
        {NEError{NEHTTPStatusErrorDomain, 404}, "The server answered 404."},
        {NEError{NEHTTPStatusErrorDomain, 503}, "The server answered 503."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorNetworkConnectionLost}, "The network was lost."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorTimedOut}, "The network was lost."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorCannotConnectToHost}, "The network was lost."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorCannotFindHost}, "The network was lost."},
        {NEError{NEFardelErrorDomain, NEFardelErrorNetworkConnectionLost, "下载中止，可能由于网络断开连接"},
         "The network was lost."},
        {NEError{NEFardelErrorDomain, NEFardelErrorRecordNotWritten, "Demo.zip: 更新配置文件失败！"}, notWritten},
        {NEError{NEFardelErrorDomain, NEFardelErrorFileKeepsChanging, "Demo.zip: 服务器上的文件不断改变，下载中止！"},
         "The server's answers were not the package."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorUnsupportedURL}, "The package address is not an http or https address."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorServerCertificateUntrusted},
         "The server's certificate or secure connection was not accepted."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorHTTPTooManyRedirects}, "The server's answers were not the package."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorBadServerResponse}, "The server's answers were not the package."},
        {NEError{NEHTTPErrorDomain, NEHTTPErrorCancelled}, "The package could not be downloaded."},
        {NEError{NEFardelErrorDomain, NEFardelErrorCacheFolderInUse, "Demo.zip: 缓存目录正被另一个下载使用！/tmp/x"},
         "The package could not be downloaded."},
    };
    for (const auto& c : cases) {
        // The trace names the domain and code of the row, since the expectations below are shared
        // by the whole table and a failure would not tell which row it came from.
        SCOPED_TRACE(c.error ? c.error->domain + " " + std::to_string(c.error->code) : "no error");
        const PIFailureCause cause = downloadFailureCause(c.error, downloadFolders);
        EXPECT_EQ(cause.line(), c.line);
        EXPECT_EQ(cause.logLine(), c.line) << "the log's line is the English one";
    }
}

// Of the folders a download writes into, a full disk names the one with the least room.
TEST(DownloadFailureCause, NamesTheFullestFolder)
{
    // The outer folder lies on the ordinary disk and the small disk is mounted inside it, so the
    // two paths have different amounts of free room. The result holds only while the ordinary disk
    // has more room left than the small one.
    TemporaryDirectory folder("causes");
    SmallDisk disk(folder / "small", 64 << 10);
    // Mounting depends on the machine and its rights, so a disk that cannot be mounted skips the
    // test with the reason and does not fail it.
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small disk here (" << disk.failure() << ")";
    }
    // Both orders are tried: an implementation that took just the first or just the last folder
    // would pass one round and fail the other.
    for (const auto& folders : {std::vector<fs::path>{folder.path(), folder / "small"},
                                std::vector<fs::path>{folder / "small", folder.path()}}) {
        EXPECT_EQ(downloadFailureCause(NEError{NEPOSIXErrorDomain, ENOSPC}, folders),
                  PIFailureCause(Kind::NoSpace, folder / "small"));
    }
}

TEST(FailureCause, EveryKindHasALineOfItsOwn)
{
    // insert() reports in its second member whether the text was new, so a line shared by two of
    // the listed kinds fails at the later one. A kind added to the enumeration is tested only once
    // it is added to the list below.
    std::set<std::string> lines;
    const Kind kinds[] = {Kind::Unknown,          Kind::NoPackageAddress, Kind::UnsupportedAddress,
                          Kind::NetworkLost,      Kind::ServerStatus,     Kind::ServerUntrusted,
                          Kind::ServerAnswer,     Kind::NoSpace,          Kind::DiskError,
                          Kind::DownloadFailed,   Kind::NoUnpackFolder,   Kind::UnsupportedFormat,
                          Kind::NotAnArchive,     Kind::DamagedPackage,   Kind::TooLarge,
                          Kind::UnpackFailed,     Kind::NoApplication,    Kind::SignatureRejected,
                          Kind::DamagedInfoPlist, Kind::NoExecutable,     Kind::ApplicationMissing,
                          Kind::NoInstallFolder};
    for (Kind kind : kinds) {
        // A folder is handed to each kind, also to those whose line names none, so that a line
        // with a placeholder has something to fill it with. A "%@" still in the text means that
        // the folder was not put in.
        const std::string line = PIFailureCause(kind, "/F").line();
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find("%@"), std::string::npos) << line;
        EXPECT_TRUE(lines.insert(line).second) << "said twice: " << line;
    }
    // With a folder the path ends up inside the sentence; the two kinds after it are built without
    // one and still give a complete sentence.
    EXPECT_EQ(PIFailureCause(Kind::NoSpace, "/home/u").line(), "There is not enough space in /home/u.");
    EXPECT_EQ(PIFailureCause(Kind::SignatureRejected).line(), "The package's signature was not accepted.");
    EXPECT_EQ(PIFailureCause(Kind::NotAnArchive).line(), "The package is not an archive.");
}

TEST(FailureCause, TheFirstNotedCauseStays)
{
    PIFailureCause cause;
    // The first note fills the empty cause and the second finds it taken. What went wrong first is
    // usually the reason for what follows, so a later failure must not replace it: the cause stays
    // NoSpace in /tmp although SignatureRejected was noted after it.
    noteFailureCause(&cause, {Kind::NoSpace, "/tmp"});
    noteFailureCause(&cause, {Kind::SignatureRejected});
    EXPECT_EQ(cause, PIFailureCause(Kind::NoSpace, "/tmp"));
    noteFailureCause(nullptr, {Kind::SignatureRejected}); // nobody asked: nothing happens

    // The same split as for downloads, from a plain errno: ENOSPC and EDQUOT become NoSpace, and
    // EACCES becomes DiskError, each with the folder that was passed in.
    EXPECT_EQ(writeFailureCause(ENOSPC, "/a"), PIFailureCause(Kind::NoSpace, "/a"));
    EXPECT_EQ(writeFailureCause(EDQUOT, "/a"), PIFailureCause(Kind::NoSpace, "/a"));
    EXPECT_EQ(writeFailureCause(EACCES, "/a"), PIFailureCause(Kind::DiskError, "/a"));
}

} // namespace
