/*
 * Checks the two steps that keep unpacked entries inside their root: splitting an entry's name
 * into components, and resolving those components through links. Both return no value for a
 * refusal. The second step sees the tree only through a lookup function, so a map of paths stands
 * in for the disk and no files are made.
 */
#include "ProductInstaller/Unarchiving/ContainedPath.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// No value means the name is refused. An empty list is something else: an accepted name that
// stands for the root itself.
struct NameCase {
    const char* name;
    std::optional<PathComponents> expected;
};

class EntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, SplitOrRefuse)
{
    EXPECT_EQ(entryComponents(GetParam().name), GetParam().expected) << GetParam().name;
}

// A component that is exactly two dots is refused wherever it stands, even in a/.., which would
// stay inside; ..hidden only begins with dots and passes. Single dots and doubled or trailing
// slashes disappear.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryNames,
    ::testing::Values(NameCase{"Demo.app/Contents/Info.plist", PathComponents{"Demo.app", "Contents", "Info.plist"}},
                      NameCase{"./Applications//Demo.app/", PathComponents{"Applications", "Demo.app"}},
                      NameCase{".", PathComponents{}}, NameCase{"", PathComponents{}},
                      NameCase{"..hidden/..x", PathComponents{"..hidden", "..x"}}, NameCase{"../evil", std::nullopt},
                      NameCase{"a/../../evil", std::nullopt}, NameCase{"a/..", std::nullopt},
                      NameCase{"/etc/passwd", std::nullopt}, NameCase{"//server/share", std::nullopt}));

// A tree of folders and links, as the lookup sees it.
PathLookup treeLookup(std::map<std::string, PathNode> nodes)
{
    // The lambda owns the map, so the lookup stays valid after this function returns. A path not
    // in the map gives a default node, which is how missing folders appear.
    return [nodes = std::move(nodes)](const PathComponents& components) {
        auto it = nodes.find(joinedPath(components));
        return it == nodes.end() ? PathNode{} : it->second;
    };
}

PathNode folder()
{
    return {PathNode::Kind::Folder, {}};
}

PathNode link(const std::string& target)
{
    return {PathNode::Kind::Link, target};
}

struct ResolveCase {
    const char* title;
    PathComponents path;
    std::optional<PathComponents> expected;
};

class ResolveInsideRoot : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveInsideRoot, FollowsLinksThatStayInside)
{
    // Deep shows the whole walk: Current leads to Contents, the two dots return to App.app, and Up
    // climbs to the root and into Shared, so Deep/x becomes Shared/x. Climb starts at the root, so
    // its first step up already leaves it.
    const auto lookup = treeLookup({
        {"App.app", folder()},
        {"App.app/Contents", folder()},
        {"App.app/Current", link("Contents")},
        {"App.app/Up", link("../Shared")},
        {"Shared", folder()},
        {"Out", link("/etc")},
        {"Climb", link("../..")},
        {"Deep", link("App.app/Current/../Up")},
        {"Loop", link("Loop")},
        {"Empty", link("")},
    });
    EXPECT_EQ(resolveInsideRoot(GetParam().path, lookup), GetParam().expected);
}

// The titles become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveInsideRoot,
    ::testing::Values(ResolveCase{"PlainFolders", {"App.app", "Contents"}, PathComponents{"App.app", "Contents"}},
                      ResolveCase{"MissingFoldersKept", {"New", "Deeper"}, PathComponents{"New", "Deeper"}},
                      ResolveCase{"LinkInsideBundle",
                                  {"App.app", "Current", "MacOS"},
                                  PathComponents{"App.app", "Contents", "MacOS"}},
                      ResolveCase{"LinkUpStillInside", {"App.app", "Up"}, PathComponents{"Shared"}},
                      ResolveCase{"ChainOfLinks", {"Deep", "x"}, PathComponents{"Shared", "x"}},
                      ResolveCase{"AbsoluteLink", {"Out", "x"}, std::nullopt},
                      ResolveCase{"LinkClimbingAboveRoot", {"Climb"}, std::nullopt},
                      ResolveCase{"LinkLoop", {"Loop", "x"}, std::nullopt},
                      ResolveCase{"EmptyLinkTarget", {"Empty"}, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

} // namespace
