// The scheduler of a sliced download on its own: which ranges go out, in which order, and
// which stay unfinished. No request is started, so no server and no clock are needed.

#include "tests/Fardel/DownloadTestSupport.h"

#include "Fardel/NESliceScheduler.h"
#include "Fardel/NESliceWriter.h"

#include <gtest/gtest.h>

namespace fardel {

namespace {

// Equals 5 * 1024 * 1024 bytes. The expected texts below spell the number out, so a change here
// also needs new texts, such as "{10485760, 1514240}" for the rest of 12000000 after two slices.
constexpr std::int64_t slice = 5242880;

// Keeps the order of the vector, so comparing the result also checks the order in which fragments
// start. The second number in a text is a length, not an end position.
std::vector<std::string> texts(const std::vector<std::shared_ptr<NEFragment>>& fragments)
{
    std::vector<std::string> result;
    for (const auto& fragment : fragments) {
        result.push_back(fragment->range()->rangeText());
    }
    return result;
}

// A download of `length` bytes continued from what a record says.
NESliceScheduler scheduler(std::int64_t length, std::int64_t handedOut = 0,
                           std::vector<std::shared_ptr<NERange>> unfinished = {})
{
    return NESliceScheduler("http://127.0.0.1:9/file.bin", NEEntity{length, "\"e\""}, slice, handedOut,
                            std::move(unfinished), "/nonexistent/download.data", std::make_shared<NESliceWriter>());
}

// What the first hand-out of five slots gives, from the record's position and unfinished ranges.
struct HandOutCase {
    const char* name;
    std::int64_t length;
    // The position where the next new slice is cut. With 26214400, five slices are already out and
    // the next one starts at byte 26214400.
    std::int64_t handedOut;
    std::vector<NERange::Pair> unfinished;
    std::vector<std::string> expectedFragments; // in the order they start
    // In list order, which can differ from the start order: on a restart the new slice starts
    // first but stands last in this list.
    std::vector<std::string> expectedUnfinished;
    // The end of the last new slice, capped at the file's length: 12000000 for three ranges, not
    // 15728640.
    std::int64_t expectedHandedOut;
};

// GoogleTest finds this function through the namespace of the type, so it has to stay beside
// HandOutCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const HandOutCase& value, std::ostream* out)
{
    *out << value.name;
}

class SchedulerHandOut : public ::testing::TestWithParam<HandOutCase> {};

TEST_P(SchedulerHandOut, StartsNewSlicesFirstThenTheUnfinishedRanges)
{
    const HandOutCase& given = GetParam();
    std::vector<std::shared_ptr<NERange>> unfinished;
    for (const auto& pair : given.unfinished) {
        // Two equal pairs become two separate range objects here, so the duplicate case makes the
        // scheduler compare the bytes covered and not the pointers.
        unfinished.push_back(NERange::range(pair));
    }
    auto subject = scheduler(given.length, given.handedOut, unfinished);
    auto started = subject.handOut(5);
    EXPECT_EQ(texts(started), given.expectedFragments);
    EXPECT_EQ(texts(subject.fragments()), given.expectedFragments) << "every started fragment holds a slot";
    EXPECT_EQ(rangeTexts(subject.unfinished()), given.expectedUnfinished);
    EXPECT_EQ(subject.handedOut(), given.expectedHandedOut);
    for (const auto& fragment : started) {
        EXPECT_EQ(fragment->state(), NEFragment::State::Waiting) << "handing out starts no request";
        // The search compares shared pointers, so an equal range in another object would fail. Its
        // iterators come from separate calls, which requires unfinished() to return a reference to
        // one lasting list and not a copy.
        EXPECT_NE(std::find(subject.unfinished().begin(), subject.unfinished().end(), fragment->range()),
                  subject.unfinished().end())
            << "a fragment fetches the very range object the unfinished list holds";
    }
}

// Lengths are chosen around five slots. 31457280 is six slices, so five start and the position
// stops at 26214400. 41943040 is eight slices, all handed out; of the six unfinished ones the last
// stays listed without a fragment.
const HandOutCase handOutCases[] = {
    {"TwelveMillionBytesAreThreeRanges",
     12000000,
     0,
     {},
     {"{0, 5242880}", "{5242880, 5242880}", "{10485760, 1514240}"},
     {"{0, 5242880}", "{5242880, 5242880}", "{10485760, 1514240}"},
     12000000},
    {"SixSlicesStartFive",
     31457280,
     0,
     {},
     {"{0, 5242880}", "{5242880, 5242880}", "{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}"},
     {"{0, 5242880}", "{5242880, 5242880}", "{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}"},
     26214400},
    {"AFileShorterThanASliceIsOneRange", 1000, 0, {}, {"{0, 1000}"}, {"{0, 1000}"}, 1000},
    // The restart of the record: the next new slice first, then the three unfinished ranges.
    {"RestartFromARecord",
     31457280,
     26214400,
     {{10485760, 5242880}, {15728640, 5242880}, {20971520, 5242880}},
     {"{26214400, 5242880}", "{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}"},
     {"{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}", "{26214400, 5242880}"},
     31457280},
    {"EverythingHandedOutOnlyTheUnfinishedGo",
     12000000,
     12000000,
     {{5242880, 5242880}},
     {"{5242880, 5242880}"},
     {"{5242880, 5242880}"},
     12000000},
    {"TheSameBytesListedTwiceAreFetchedOnce",
     12000000,
     12000000,
     {{0, 5242880}, {0, 5242880}, {10485760, 1514240}},
     {"{0, 5242880}", "{10485760, 1514240}"},
     {"{0, 5242880}", "{10485760, 1514240}"},
     12000000},
    {"MoreUnfinishedThanSlotsWaitTheirTurn",
     41943040,
     41943040,
     {{0, slice}, {slice, slice}, {2 * slice, slice}, {3 * slice, slice}, {4 * slice, slice}, {5 * slice, slice}},
     {"{0, 5242880}", "{5242880, 5242880}", "{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}"},
     {"{0, 5242880}", "{5242880, 5242880}", "{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}",
      "{26214400, 5242880}"},
     41943040},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SchedulerHandOut, ::testing::ValuesIn(handOutCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SliceScheduler, AnArrivedRangeGivesItsSlotUpAndStaysUnfinishedUntilWritten)
{
    auto subject = scheduler(31457280);
    auto first = subject.handOut(5);
    ASSERT_EQ(first.size(), 5u);
    // The argument limits the slots in use, not the fragments started by this call; with five in
    // flight a second call adds nothing.
    EXPECT_TRUE(subject.handOut(5).empty()) << "every slot is taken";

    subject.arrived(first[2]);
    EXPECT_TRUE(subject.holds(first[2]));
    EXPECT_EQ(texts(subject.arrivedFragments()), std::vector<std::string>{"{10485760, 5242880}"});
    // Four slots are in use after the arrival and the position is 26214400, so one slot is free
    // for the sixth slice.
    auto sixth = subject.handOut(5);
    EXPECT_EQ(texts(sixth), std::vector<std::string>{"{26214400, 5242880}"}) << "the slot went to the next slice";
    EXPECT_EQ(subject.unfinished().size(), 6u) << "the arrived range is still unfinished";
    EXPECT_TRUE(subject.handOut(5).empty()) << "an arrived range is not handed out again";

    // This step takes the range off the unfinished list. The handed-out position does not move
    // with it.
    subject.written(first[2]);
    EXPECT_FALSE(subject.holds(first[2]));
    EXPECT_TRUE(subject.arrivedFragments().empty());
    EXPECT_EQ(rangeTexts(subject.unfinished()),
              (std::vector<std::string>{"{0, 5242880}", "{5242880, 5242880}", "{15728640, 5242880}",
                                        "{20971520, 5242880}", "{26214400, 5242880}"}));
    EXPECT_EQ(subject.handedOut(), 31457280);
}

TEST(SliceScheduler, ADroppedRangeIsHandedOutAgainAsTheSameRange)
{
    auto subject = scheduler(12000000);
    auto first = subject.handOut(5);
    ASSERT_EQ(first.size(), 3u);
    // Kept before the fragment is let go, so that the object can be compared by identity after the
    // second hand-out.
    const auto range = first[1]->range();
    subject.arrived(first[1]);
    subject.drop(first[1]); // its bytes could not be brought to disk
    EXPECT_FALSE(subject.holds(first[1]));
    // Two slots are still in use and the position is already at the file's end, so the dropped
    // range is the one thing left to start.
    auto again = subject.handOut(5);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front()->range(), range) << "the same range object, so the record keeps one entry";
    EXPECT_EQ(subject.unfinished().size(), 3u);
}

TEST(SliceScheduler, ALimitOfOneStartsOneRangeAtATime)
{
    auto subject = scheduler(12000000);
    auto first = subject.handOut(1);
    EXPECT_EQ(texts(first), std::vector<std::string>{"{0, 5242880}"});
    EXPECT_TRUE(subject.handOut(1).empty());
    // The range is not yet written, but arriving is enough to free the single slot.
    subject.arrived(first.front());
    EXPECT_EQ(texts(subject.handOut(1)), std::vector<std::string>{"{5242880, 5242880}"});
}

TEST(SliceScheduler, CancelAllLetsEveryFragmentGoButKeepsTheUnfinishedRanges)
{
    auto subject = scheduler(31457280);
    auto started = subject.handOut(5);
    // One fragment is moved to the arrived list first, so cancelAll has to empty both lists.
    subject.arrived(started[0]);
    subject.cancelAll();
    EXPECT_TRUE(subject.fragments().empty());
    EXPECT_TRUE(subject.arrivedFragments().empty());
    EXPECT_FALSE(subject.holds(started[0]));
    EXPECT_FALSE(subject.everyFragmentFailed()) << "no fragment, so none failed";
    EXPECT_EQ(subject.unfinished().size(), 5u);
    // The position is still 26214400, so by the new-slices-first order the five slots go to the
    // sixth slice and four of the five unfinished ranges.
    EXPECT_EQ(subject.handOut(5).size(), 5u) << "the unfinished ranges go out again";
}

} // namespace

} // namespace fardel
