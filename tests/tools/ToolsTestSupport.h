#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Starting the stand-in tools and building the archives they read, at test time.

std::filesystem::path toolPath(const std::string& name);

struct ToolRun {
    int status = -1;
    std::string output; // standard output and standard error, in the order they were written
};

// Runs a tool of the build and waits for it. Standard input gets `input` and is then closed;
// the tool works in `folder` when one is given.
ToolRun runTool(const std::string& name, const std::vector<std::string>& arguments,
                const std::string& input = std::string(), const std::filesystem::path& folder = {});

// Runs the shell command with "$1" the tool's path and the arguments as "$2"..., in `folder`
// (for redirections and pipes as the installer's own shell pipelines use them).
ToolRun runToolThroughShell(const std::string& name, const std::string& command,
                            const std::vector<std::string>& arguments, const std::filesystem::path& folder);

// One entry of an archive to build.
struct ArchiveItem {
    enum class Kind { File, Folder, Symlink, Hardlink, Fifo };
    Kind kind = Kind::File;
    std::string path;
    std::string contents; // a file's bytes, or a link's target
    unsigned mode = 0644;
};
ArchiveItem fileItem(std::string path, std::string contents, unsigned mode = 0644);
ArchiveItem folderItem(std::string path, unsigned mode = 0755);
ArchiveItem symlinkItem(std::string path, std::string target);
ArchiveItem hardlinkItem(std::string path, std::string target);
ArchiveItem fifoItem(std::string path);

// The Stored forms keep entry data uncompressed, so that tests can find and damage it.
enum class FixtureFormat { Zip, ZipStored, Iso9660, Xar, XarStored, Tar, Cpio, CpioGzip };

// Writes the items with libarchive, names exactly as given where the format keeps them.
void writeArchive(const std::filesystem::path& file, FixtureFormat format, const std::vector<ArchiveItem>& items);

// A xar archive written byte by byte, for names that libarchive's own writer would clean up
// ("../", a leading "/", a name that goes through a link). Items nest by their '/'-separated
// paths, unless `literalNames` keeps each path whole as the name of a top-level element.
void writeRawXar(const std::filesystem::path& file, const std::vector<ArchiveItem>& items, bool literalNames = false);

// Every item under the folder as "path kind mode" lines ("path -> target" for links), sorted.
std::vector<std::string> treeListing(const std::filesystem::path& folder);

// Replaces every occurrence of `from` by `to` (of the same length) in the file's bytes;
// returns how many were replaced.
int patchBytes(const std::filesystem::path& file, const std::string& from, const std::string& to);

// An archive whose entries would land outside the destination, and the words of the refusal.
struct HostileCase {
    const char* name;
    // Items of the archive; "@OUT" in a name or link target stands for the outside folder.
    std::vector<ArchiveItem> items;
    const char* reason;
};
const std::vector<HostileCase>& hostileCases();
// The items with "@OUT" replaced by the folder.
std::vector<ArchiveItem> placeOutside(std::vector<ArchiveItem> items, const std::filesystem::path& outside);

// Whether anything exists at the path (a dangling link counts).
bool existsAtAll(const std::filesystem::path& path);
