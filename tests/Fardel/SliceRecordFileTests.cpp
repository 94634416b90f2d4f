// The slice cache record (NEFile) on its own: what "temp.plist" loads as, what a write leaves,
// and which records and data files a download may continue. No server, no clock.

#include "tests/Fardel/DownloadTestSupport.h"

#include "Fardel/NEFile.h"
#include "Support/PropertyList.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>

namespace fardel {

namespace fs = std::filesystem;

namespace {

// The slice length handed to canContinue, and the unit of the records below: 2 * slice is 10485760
// and 3 * slice is 15728640, numbers that return in the range texts.
constexpr std::int64_t slice = 5242880;

// Writes the text as it is, so a test can leave an empty or broken record. The stream is a
// temporary and closes at the end of its statement, so the bytes are in the file before an NEFile
// reads it.
void writeRecordText(const std::string& url, const std::string& text)
{
    fs::create_directories(sliceCacheFolder(url));
    std::ofstream(sliceCacheFolder(url) / "temp.plist", std::ios::binary | std::ios::trunc) << text;
}

// The address goes into the record as given and need not be the one whose folder the record is put
// into.
PlistValue recordOf(const std::string& url, PlistValue written, PlistValue expected, PlistArray ranges)
{
    return PlistValue(PlistDictionary{{"URL", url},
                                      {"WrittenLength", std::move(written)},
                                      {"ExpectedLength", std::move(expected)},
                                      {"FailureRanges", std::move(ranges)}});
}

// What a record on disk loads as.
struct LoadCase {
    const char* name;
    std::function<std::string(const std::string& url)> record; // the file's text
    std::int64_t written;
    std::int64_t expected;
    std::vector<std::string> unfinished;
};

void PrintTo(const LoadCase& value, std::ostream* out)
{
    *out << value.name;
}

class RecordLoad : public ::testing::TestWithParam<LoadCase> {};

// NEFile reads the record while it is constructed, so the text has to be on disk first. The
// address picks the folder and is compared with the record's URL; no server needs to listen there.
TEST_P(RecordLoad, GivesTheCountsOfAMatchingRecordAndNothingElse)
{
    const LoadCase& given = GetParam();
    const std::string url = std::string("http://127.0.0.1:9/record-file/") + given.name + ".bin";
    writeRecordText(url, given.record(url));
    NEFile file(url);
    EXPECT_EQ(file.writtenLength(), given.written);
    EXPECT_EQ(file.expectedLength(), given.expected);
    EXPECT_EQ(rangeTexts(file.failureRanges()), given.unfinished);
    EXPECT_EQ(file.cacheDirectory(), sliceCacheFolder(url));
    EXPECT_EQ(file.dataFile(), sliceCacheFolder(url) / "download.data");
}

const LoadCase loadCases[] = {
    {"Matching",
     [](const std::string& url) {
         return xmlPropertyList(recordOf(url, 10485760, 15728640, PlistArray{PlistValue("{5242880, 5242880}")}));
     },
     10485760,
     15728640,
     {"{5242880, 5242880}"}},
    {"AnotherHostSamePath",
     [](const std::string& url) {
         // The record lies in the folder of `url` but names 127.0.0.2. Its counts are in order,
         // yet it loads as zeros without ranges, since they belong to another address. The 9 is
         // the length of the replaced host.
         std::string other = url;
         other.replace(other.find("127.0.0.1"), 9, "127.0.0.2");
         return xmlPropertyList(recordOf(other, 10485760, 15728640, PlistArray{PlistValue("{5242880, 5242880}")}));
     },
     0,
     0,
     {}},
    {"EmptyFile", [](const std::string&) { return std::string(); }, 0, 0, {}},
    {"Garbage", [](const std::string&) { return std::string("<plist><dict><key>URL"); }, 0, 0, {}},
    {"NoDictionary",
     [](const std::string& url) { return xmlPropertyList(PlistValue(PlistArray{PlistValue(url)})); },
     0,
     0,
     {}},
    {"MissingCounts",
     [](const std::string& url) {
         // The address matches, but absent counts load as 0 and absent ranges as none.
         return xmlPropertyList(PlistValue(PlistDictionary{{"URL", url}}));
     },
     0,
     0,
     {}},
    {"RangeTextsReadByTheirFirstTwoNumbers",
     [](const std::string& url) {
         // Of the four entries two survive: text after the second number is ignored, braces are
         // not needed, and the number 17 and the text without numbers are passed over. The
         // survivors come back in the usual form, with braces and a space.
         return xmlPropertyList(recordOf(url, 0, 12000000,
                                         PlistArray{PlistValue("{0, 5242880} and more"), PlistValue(17),
                                                    PlistValue("no numbers"), PlistValue("10485760,1514240")}));
     },
     0,
     12000000,
     {"{0, 5242880}", "{10485760, 1514240}"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordLoad, ::testing::ValuesIn(loadCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RecordFile, AMissingRecordIsMadeEmptyInAFolderOfItsOwn)
{
    const std::string url = "http://127.0.0.1:9/record-file/new.bin";
    NEFile file(url);
    EXPECT_TRUE(fs::is_directory(sliceCacheFolder(url)));
    EXPECT_TRUE(fs::exists(sliceCacheFolder(url) / "temp.plist"));
    // Constructing the object already creates the folder and the record, but a size of 0 bytes
    // shows that no property list has been written yet.
    EXPECT_EQ(fs::file_size(sliceCacheFolder(url) / "temp.plist"), 0u);
    EXPECT_EQ(file.writtenLength(), 0);
    EXPECT_TRUE(file.failureRanges().empty());
    // The two addresses differ in the last path component alone and still get separate folders.
    EXPECT_NE(sliceCacheFolder(url), sliceCacheFolder("http://127.0.0.1:9/record-file/other.bin"));
}

TEST(RecordFile, AWrittenRecordIsAnXmlPropertyListThatLoadsAsItWasWritten)
{
    const std::string url = "http://127.0.0.1:9/record-file/written.bin";
    {
        // The writer lives in a scope of its own, so the values checked below come from the disk
        // and not from this object.
        NEFile file(url);
        file.setWrittenLength(2 * slice);
        file.setExpectedLength(4 * slice);
        file.setFailureRanges({NERange::range(slice, slice), NERange::range(3 * slice, slice)});
        ASSERT_TRUE(file.synchronize());
    }
    auto stored = readPropertyListDictionary(sliceCacheFolder(url) / "temp.plist");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->at(urlKey).string(), url);
    EXPECT_EQ(stored->at(writtenLengthKey).integerValue(), 2 * slice);
    EXPECT_EQ(stored->at(expectedLengthKey).integerValue(), 4 * slice);
    ASSERT_TRUE(stored->at(failureRangesKey).array());
    EXPECT_EQ(stored->at(failureRangesKey).array()->size(), 2u);
    EXPECT_TRUE(readWhole(sliceCacheFolder(url) / "temp.plist").starts_with("<?xml"));

    NEFile again(url);
    EXPECT_EQ(again.writtenLength(), 2 * slice);
    EXPECT_EQ(again.expectedLength(), 4 * slice);
    EXPECT_EQ(rangeTexts(again.failureRanges()),
              (std::vector<std::string>{"{5242880, 5242880}", "{15728640, 5242880}"}));
}

TEST(RecordFile, AWriteThatCannotBeMadeGivesTheSystemsErrorNumber)
{
    const std::string url = "http://127.0.0.1:9/record-file/unwritable.bin";
    NEFile file(url);
    // Taken while the folder still exists, so that what fails below is the write and not the
    // making of the snapshot.
    auto record = file.snapshot();
    // The folder is gone and a plain file stands in its place.
    fs::remove_all(sliceCacheFolder(url));
    std::ofstream(sliceCacheFolder(url)) << "not a folder";
    // The record's path now leads through a plain file, which the system reports as ENOTDIR. The
    // static form passes that number on, while the member form just says that it failed.
    EXPECT_EQ(NEFile::synchronize(record), ENOTDIR);
    EXPECT_FALSE(file.synchronize());
}

TEST(RecordFile, DiscardingTheContentsEmptiesTheFolderAndForgetsTheCounts)
{
    const std::string url = "http://127.0.0.1:9/record-file/discarded.bin";
    writeSliceEntity(url, 12000000, "\"e\"");
    // The record counts 5,242,880 bytes while the data file gets 1,000. Loading does not compare
    // the two, so the counts are there to be discarded; the data file's length matters to
    // canContinue.
    writeRecordText(url, xmlPropertyList(recordOf(url, slice, 12000000, PlistArray{PlistValue("{5242880, 5242880}")})));
    std::ofstream(sliceDataFile(url)) << std::string(1000, 'd');
    NEFile file(url);
    ASSERT_EQ(file.writtenLength(), slice);
    file.discardContents();
    EXPECT_EQ(file.writtenLength(), 0);
    EXPECT_EQ(file.expectedLength(), 0);
    EXPECT_TRUE(file.failureRanges().empty());
    EXPECT_FALSE(fs::exists(sliceDataFile(url)));
    EXPECT_FALSE(fs::exists(sliceEntityFile(url)));
    // The folder is not removed as a whole: a record file is still there afterwards, though the
    // counts are zero.
    EXPECT_TRUE(fs::exists(sliceCacheFolder(url) / "temp.plist"));
    EXPECT_FALSE(file.readEntity());
}

// Whether a record and its data file may be continued for a file of 12,000,000 bytes with the
// entity tag "e": the file it began with is this one, the counts describe it, and the data file
// holds every byte the record counts.
struct ContinueCase {
    const char* name;
    std::int64_t written;
    std::int64_t expected;
    std::vector<NERange::Pair> unfinished;
    std::optional<std::size_t> dataLength; // none: no data file
    bool canContinue;
    std::optional<NEEntity> begunWith = NEEntity{12000000, "\"e\""}; // none: no entity.plist
};

void PrintTo(const ContinueCase& value, std::ostream* out)
{
    *out << value.name;
}

class RecordContinuation : public ::testing::TestWithParam<ContinueCase> {};

// Lays down the three files a sliced download keeps, entity, record and data, each as the case
// gives it, and asks an NEFile built afterwards. The data file is filled with 'x', since its
// length matters here and not its content.
TEST_P(RecordContinuation, IsAllowedOnlyForARecordThatFitsTheFileAndItsData)
{
    const ContinueCase& given = GetParam();
    const std::string url = std::string("http://127.0.0.1:9/record-file/continue-") + given.name + ".bin";
    if (given.begunWith) {
        writeSliceEntity(url, given.begunWith->length, given.begunWith->validator);
    }
    PlistArray ranges;
    for (const auto& pair : given.unfinished) {
        ranges.emplace_back(NERange(pair).rangeText());
    }
    writeRecordText(url, xmlPropertyList(recordOf(url, static_cast<long long>(given.written),
                                                  static_cast<long long>(given.expected), ranges)));
    // An absent data file and an empty one are different cases: nullopt creates none, 0 creates a
    // file without bytes.
    if (given.dataLength) {
        std::ofstream(sliceDataFile(url), std::ios::binary) << std::string(*given.dataLength, 'x');
    }
    NEFile file(url);
    EXPECT_EQ(file.canContinue(NEEntity{12000000, "\"e\""}, slice), given.canContinue);
}

// Written bytes and unfinished ranges together must cover what was handed out: 5242880 + 5242880 +
// 1514240 = 12000000 passes, 5242880 with nothing unfinished falls short. An unfinished range must
// end within the handed-out part, and 6000000 + 5242880 = 11242880 lies beyond 5242880. Nor may it
// be empty or longer than a slice, even if the sums fit. The data file may be shorter than the
// whole file as long as it reaches the end of the last written slice: 10485760 bytes do, 10485759
// do not.
const ContinueCase continueCases[] = {
    {"NothingYet", 0, 0, {}, std::nullopt, true},
    {"HalfWayWithItsData", slice, 12000000, {{5242880, 5242880}, {10485760, 1514240}}, slice, true},
    // A range written between two unfinished ones: the data file reaches at least its end.
    {"AWrittenRangeBetweenUnfinishedOnes", slice, 12000000, {{0, 5242880}, {10485760, 1514240}}, 10485760, true},
    {"AWrittenRangeBetweenUnfinishedOnesCutShort",
     slice,
     12000000,
     {{0, 5242880}, {10485760, 1514240}},
     10485759,
     false},
    {"EverythingWritten", 12000000, 12000000, {}, 12000000, true},
    // What a power loss leaves when the data file was not on disk before the record.
    {"DataFileShorterThanTheRecordCounts", 2 * slice, 12000000, {{10485760, 1514240}}, 0, false},
    {"DataFileEndsInsideAWrittenSlice", slice, 12000000, {{5242880, 5242880}, {10485760, 1514240}}, slice - 1, false},
    {"NoDataFileForWrittenBytes", slice, 12000000, {{5242880, 5242880}, {10485760, 1514240}}, std::nullopt, false},
    {"EverythingHandedOutButBytesMissing", slice, 12000000, {}, 12000000, false},
    {"HandedOutBeyondTheEnd", 0, 20000000, {{0, 5242880}}, 0, false},
    {"WrittenBeyondTheEnd", 13000000, 12000000, {}, 13000000, false},
    {"NegativeWrittenLength", -slice, 0, {}, 0, false},
    {"EmptyUnfinishedRange", 0, slice, {{0, 0}, {0, 5242880}}, 0, false},
    {"UnfinishedRangeBeyondWhatWasHandedOut", 0, slice, {{6000000, 5242880}}, 0, false},
    {"UnfinishedRangeLongerThanASlice", 0, 12000000, {{0, 12000000}}, 0, false},
    {"BegunWithAnotherEntityTag",
     slice,
     12000000,
     {{5242880, 5242880}, {10485760, 1514240}},
     slice,
     false,
     NEEntity{12000000, "\"f\""}},
    {"BegunWithAnotherLength",
     slice,
     12000000,
     {{5242880, 5242880}, {10485760, 1514240}},
     slice,
     false,
     NEEntity{13000000, "\"e\""}},
    {"NoRecordOfTheFileBegunWith",
     slice,
     12000000,
     {{5242880, 5242880}, {10485760, 1514240}},
     slice,
     false,
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordContinuation, ::testing::ValuesIn(continueCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

} // namespace fardel
