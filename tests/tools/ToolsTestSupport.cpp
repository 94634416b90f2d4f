/*
 * Runs built tools for tests, writes archive fixtures and inspects what ends up on disk. Tool
 * runs, direct or through the shell, share one helper that returns exit status and captured
 * output. Archive contents are described as plain item lists, which either go through libarchive
 * or are laid out by hand as a xar, where the exact entry names and nesting are under the test's
 * control. A set of escaping item lists serves as ready input: its placeholder for an outside
 * folder has to be filled in before an archive is written from it. Listing and existence checks
 * look at links themselves rather than at their targets.
 */
#include "tests/tools/ToolsTestSupport.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/AtomicFile.h"
#include "Support/StandardFolders.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <clocale>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

std::filesystem::path toolPath(const std::string& name)
{
    return std::filesystem::path(PI_TOOLS_OUTPUT_DIR) / name;
}

namespace {

// Sends the program's output through a temporary file, which is read back and removed before
// returning. If the process yields no result, the status keeps the default that ToolRun gives it,
// and whatever was written is still returned.
ToolRun runAndCollect(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::string& input, const std::filesystem::path& folder)
{
    // The process id separates test programs running at the same time, and the atomic counter
    // separates runs and threads within one program, so no two runs share an output file.
    static std::atomic<int> counter{0};
    const auto outputFile =
        StandardFolders::temporary() / ("tool-output-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::ofstream(outputFile).close();
    ProcessOptions options;
    options.standardInput = input;
    options.outputFile = outputFile;
    // An empty folder means the caller has no preference, so the option keeps its default.
    if (!folder.empty()) {
        options.workingDirectory = folder;
    }
    auto result = runProcess(program, arguments, options);
    ToolRun run;
    if (result) {
        run.status = result->exitStatus;
    }
    run.output = readWholeFile(outputFile).value_or("");
    std::filesystem::remove(outputFile);
    return run;
}

} // namespace

ToolRun runTool(const std::string& name, const std::vector<std::string>& arguments, const std::string& input,
                const std::filesystem::path& folder)
{
    return runAndCollect(toolPath(name), arguments, input, folder);
}

// The command is a shell script in which $1 is the tool's path and $2 onwards are the given
// arguments. Writing "$1" in the command avoids quoting the path into the script text.
ToolRun runToolThroughShell(const std::string& name, const std::string& command,
                            const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    // With sh -c, the first word after the script becomes $0, so the extra "sh" is needed to keep
    // the tool's path at $1.
    std::vector<std::string> shellArguments = {"-c", command, "sh", toolPath(name).string()};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    return runAndCollect("/bin/sh", shellArguments, {}, folder);
}

ArchiveItem fileItem(std::string path, std::string contents, unsigned mode)
{
    return {ArchiveItem::Kind::File, std::move(path), std::move(contents), mode};
}

ArchiveItem folderItem(std::string path, unsigned mode)
{
    return {ArchiveItem::Kind::Folder, std::move(path), {}, mode};
}

// A link has no data, so the contents field carries its target. Code that reads contents must look
// at the kind first.
ArchiveItem symlinkItem(std::string path, std::string target)
{
    return {ArchiveItem::Kind::Symlink, std::move(path), std::move(target), 0755};
}

// The target, again kept in contents, is the path of another entry in the archive, not a path on
// disk.
ArchiveItem hardlinkItem(std::string path, std::string target)
{
    return {ArchiveItem::Kind::Hardlink, std::move(path), std::move(target), 0644};
}

ArchiveItem fifoItem(std::string path)
{
    return {ArchiveItem::Kind::Fifo, std::move(path), {}, 0644};
}

namespace {

// Lets the writer be released when check throws halfway through an archive.
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Warnings pass, since libarchive's codes fall as severity rises: ARCHIVE_WARN is above
// ARCHIVE_FAILED and ARCHIVE_FATAL, and only those lower ones throw. The error string may be null,
// hence the fallback text.
void check(int status, archive* writer, const std::string& what)
{
    if (status < ARCHIVE_WARN) {
        const char* reason = archive_error_string(writer);
        throw std::runtime_error(what + ": " + (reason ? reason : "archive error"));
    }
}

} // namespace

// Writes the items in list order, so a test decides whether a link comes before the entry that
// passes through it. Any failure throws and may leave a partial file behind.
void writeArchive(const std::filesystem::path& file, FixtureFormat format, const std::vector<ArchiveItem>& items)
{
    // Names are UTF-8; the writers convert from the locale's character set.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    switch (format) {
    case FixtureFormat::Zip:
        check(archive_write_set_format_zip(writer.get()), writer.get(), "zip");
        break;
    case FixtureFormat::ZipStored:
        check(archive_write_set_format_zip(writer.get()), writer.get(), "zip");
        check(archive_write_set_options(writer.get(), "zip:compression=store"), writer.get(), "store");
        break;
    case FixtureFormat::Iso9660:
        check(archive_write_set_format_iso9660(writer.get()), writer.get(), "iso9660");
        // Exact permission bits in the Rock Ridge records (the default evens them out).
        check(archive_write_set_options(writer.get(), "iso9660:rockridge=strict"), writer.get(), "rockridge");
        break;
    case FixtureFormat::Xar:
        check(archive_write_set_format_xar(writer.get()), writer.get(), "xar");
        break;
    case FixtureFormat::XarStored:
        check(archive_write_set_format_xar(writer.get()), writer.get(), "xar");
        check(archive_write_set_options(writer.get(), "xar:compression=none"), writer.get(), "uncompressed");
        break;
    case FixtureFormat::Tar:
        check(archive_write_set_format_pax_restricted(writer.get()), writer.get(), "tar");
        break;
    case FixtureFormat::Cpio:
        check(archive_write_set_format_cpio(writer.get()), writer.get(), "cpio");
        break;
    case FixtureFormat::CpioGzip:
        check(archive_write_set_format_cpio(writer.get()), writer.get(), "cpio");
        check(archive_write_add_filter_gzip(writer.get()), writer.get(), "gzip");
        break;
    }
    // Format, options and filter must all be set before this call, because opening fixes the
    // writer's configuration.
    check(archive_write_open_filename(writer.get(), file.c_str()), writer.get(), file.string());
    for (const auto& item : items) {
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), item.path.c_str());
        archive_entry_set_perm(entry.get(), item.mode);
        // A constant time keeps the fixture's entries independent of when the test runs.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        // Entries without data of their own (cpio's writer asks every entry for a size).
        archive_entry_set_size(entry.get(), 0);
        switch (item.kind) {
        case ArchiveItem::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.contents.size()));
            break;
        case ArchiveItem::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ArchiveItem::Kind::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(entry.get(), item.contents.c_str());
            break;
        // libarchive marks a hard link by its link target, not by a file type, so the entry is a
        // regular file whose size stays 0.
        case ArchiveItem::Kind::Hardlink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink_utf8(entry.get(), item.contents.c_str());
            break;
        case ArchiveItem::Kind::Fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        check(archive_write_header(writer.get(), entry.get()), writer.get(), item.path);
        // For links, contents is the target already stored in the header, so only regular files
        // may send it as data.
        if (item.kind == ArchiveItem::Kind::File && !item.contents.empty()) {
            // The return value is a byte count or a negative error, not a plain status. Passing
            // ARCHIVE_FATAL makes check throw with the writer's own message.
            if (archive_write_data(writer.get(), item.contents.data(), item.contents.size()) < 0) {
                check(ARCHIVE_FATAL, writer.get(), item.path);
            }
        }
    }
    // Closing writes the remaining data and any trailing directory. It is done explicitly because
    // the deleter ignores errors, which would hide an incomplete archive.
    check(archive_write_close(writer.get()), writer.get(), "close " + file.string());
}

namespace {

// One entry in the tree for a hand-made xar. The item pointer borrows from the caller's vector, so
// that vector must outlive the tree. Children come out sorted by name, literal entries in the
// order given.
struct RawNode {
    const ArchiveItem* item = nullptr; // none for a folder implied by a deeper path
    std::string name;
    std::map<std::string, std::unique_ptr<RawNode>> children;
    std::vector<std::unique_ptr<RawNode>> literal; // items whose names are kept whole
};

// Works in a single pass, so the ampersand of an entity it has just added is not escaped again.
std::string escapeXml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Emits the lowest given number of bytes, highest first: 28 in 2 bytes becomes 00 1c. Bits above
// that width are dropped.
void appendBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// Adds the node and everything below it to the table of contents, and file data to the heap. The
// id counter is shared through the recursion, so ids are unique and a parent's is lower than its
// children's.
void writeNode(const RawNode& node, std::string& toc, std::string& heap, int& nextId)
{
    const ArchiveItem* item = node.item;
    toc += "<file id=\"" + std::to_string(nextId++) + "\"><name>" + escapeXml(node.name) + "</name>";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", item ? item->mode : 0755u);
    const auto kind = item ? item->kind : ArchiveItem::Kind::Folder;
    switch (kind) {
    case ArchiveItem::Kind::File:
        // The offset is the heap's size before this file is appended: after a first file of 5
        // bytes at offset 0, the next one starts at 5. Length and size are equal because the data
        // is stored uncompressed.
        toc += "<type>file</type><mode>" + std::string(mode) + "</mode><data><length>" +
               std::to_string(item->contents.size()) + "</length><offset>" + std::to_string(heap.size()) +
               "</offset><size>" + std::to_string(item->contents.size()) +
               "</size><encoding style=\"application/octet-stream\"/></data>";
        heap += item->contents;
        break;
    case ArchiveItem::Kind::Folder:
        toc += "<type>directory</type><mode>" + std::string(mode) + "</mode>";
        break;
    case ArchiveItem::Kind::Symlink:
        toc += "<type>symlink</type><mode>0755</mode><link type=\"broken\">" + escapeXml(item->contents) + "</link>";
        break;
    // Nothing has been written to disk by this point, so an unsupported kind leaves the
    // destination file untouched.
    default:
        throw std::runtime_error("raw xar writes files, folders and symbolic links");
    }
    // Children are written whatever the node's kind is. The items "link" (a symbolic link) and
    // "link/evil" therefore give a file nested inside a symlink element.
    for (const auto& [name, child] : node.children) {
        writeNode(*child, toc, heap, nextId);
    }
    for (const auto& child : node.literal) {
        writeNode(*child, toc, heap, nextId);
    }
    toc += "</file>";
}

} // namespace

// Without literalNames, "a/b/c.txt" becomes three nested entries, with a and b as 0755 folders
// unless they have items of their own. With it, the whole path is one entry's name, slashes
// included. Parts such as ".." are kept as ordinary names either way.
void writeRawXar(const std::filesystem::path& file, const std::vector<ArchiveItem>& items, bool literalNames)
{
    RawNode root;
    for (const auto& item : items) {
        if (literalNames) {
            auto node = std::make_unique<RawNode>();
            node->item = &item;
            node->name = item.path;
            root.literal.push_back(std::move(node));
            continue;
        }
        RawNode* parent = &root;
        std::stringstream parts(item.path);
        std::vector<std::string> names;
        for (std::string part; std::getline(parts, part, '/');) {
            names.push_back(part);
        }
        for (size_t i = 0; i < names.size(); ++i) {
            // The lookup creates an empty slot for a name not seen before, which is filled just
            // below. Paths with a common start share their nodes.
            auto& node = parent->children[names[i]];
            if (!node) {
                node = std::make_unique<RawNode>();
                node->name = names[i];
            }
            // Only the last part stands for the item itself. A folder listed after its contents
            // still gets its mode, and if a path appears twice the later item wins.
            if (i + 1 == names.size()) {
                node->item = &item;
            }
            parent = node.get();
        }
    }
    std::string toc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xar><toc>";
    std::string heap;
    int nextId = 1;
    for (const auto& [name, child] : root.children) {
        writeNode(*child, toc, heap, nextId);
    }
    for (const auto& child : root.literal) {
        writeNode(*child, toc, heap, nextId);
    }
    toc += "</toc></xar>\n";

    // compressBound gives the worst case, so the buffer is large enough. compress2 then replaces
    // the value with the real size, to which the string is cut.
    uLongf compressedSize = compressBound(toc.size());
    std::string compressed(compressedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize,
                  reinterpret_cast<const Bytef*>(toc.data()), toc.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib failed");
    }
    compressed.resize(compressedSize);
    std::string bytes = "xar!";
    // The header's own length: 4 bytes of magic, 2 for this field, 2 for the version, 8 and 8 for
    // the two sizes and 4 for the checksum kind make 28.
    appendBigEndian(bytes, 28, 2);
    appendBigEndian(bytes, 1, 2);
    appendBigEndian(bytes, compressed.size(), 8);
    appendBigEndian(bytes, toc.size(), 8);
    appendBigEndian(bytes, 0, 4); // no table-of-contents checksum
    // The heap must follow the compressed table directly, because the offsets recorded in the
    // table count from that point.
    bytes += compressed;
    bytes += heap;
    std::ofstream(file, std::ios::binary) << bytes;
}

// Gives one line per entry, such as "sub folder 0755" or "inner -> sub", with paths relative to
// the folder. A folder that cannot be opened gives an empty list, and an error during the walk
// ends it with the lines gathered so far. Linked folders are listed but not entered.
std::vector<std::string> treeListing(const std::filesystem::path& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat status {};
        // Using stat here would describe a link's target and fail on a dangling link.
        if (::lstat(it->path().c_str(), &status) != 0) {
            continue;
        }
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        char mode[8];
        // The mask keeps the set-id and sticky bits along with the permissions, so a test can see
        // those too.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        if (S_ISLNK(status.st_mode)) {
            lines.push_back(relative + " -> " + std::filesystem::read_symlink(it->path()).string());
        } else if (S_ISDIR(status.st_mode)) {
            lines.push_back(relative + " folder " + mode);
        } else if (S_ISREG(status.st_mode)) {
            lines.push_back(relative + " file " + mode);
        } else {
            lines.push_back(relative + " other " + mode);
        }
    }
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Replaces every non-overlapping match and returns how many there were, so a caller can tell that
// a patch took effect. Equal lengths keep all offsets and sizes recorded elsewhere in the file
// valid. An unreadable file throws.
int patchBytes(const std::filesystem::path& file, const std::string& from, const std::string& to)
{
    if (from.size() != to.size()) {
        throw std::runtime_error("a patch keeps the length");
    }
    std::string bytes = readWholeFile(file).value();
    int count = 0;
    // The search resumes after the replacement, so new bytes are not matched again: changing "aa"
    // to "bb" in "aaaa" counts 2.
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return count;
}

// A dangling link counts as existing, which a check that follows links would miss. Any lstat
// failure reads as absent.
bool existsAtAll(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Takes the list by value, so the shared cases stay unchanged for the next test. Only the first
// placeholder in each path and each contents is replaced: with /tmp/o as outside, "@OUT/evil"
// becomes "/tmp/o/evil".
std::vector<ArchiveItem> placeOutside(std::vector<ArchiveItem> items, const std::filesystem::path& outside)
{
    auto replace = [&](std::string& text) {
        if (auto at = text.find("@OUT"); at != std::string::npos) {
            text.replace(at, 4, outside.string());
        }
    };
    for (auto& item : items) {
        replace(item.path);
        replace(item.contents);
    }
    return items;
}

// Each case joins a label, the items and a phrase for the kind of escape. Several assume a folder
// called outside next to the destination: "Demo.app/../../outside/evil" enters Demo.app, returns,
// then climbs one level above the destination. The last case stays inside the destination but
// still carries the symbolic link phrase.
const std::vector<HostileCase>& hostileCases()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<HostileCase> cases = {
        {"parent folder", {fileItem("ok.txt", "ok"), fileItem("../outside/evil", "evil")}, "outside the destination"},
        {"parent folder further in", {fileItem("Demo.app/../../outside/evil", "evil")}, "outside the destination"},
        {"absolute path", {fileItem("@OUT/evil", "evil")}, "outside the destination"},
        {"through a link to an absolute folder",
         {symlinkItem("link", "@OUT"), fileItem("link/evil", "evil")},
         "through a symbolic link"},
        {"through a link that climbs",
         {symlinkItem("link", "../outside"), fileItem("link/evil", "evil")},
         "through a symbolic link"},
        {"through a link deeper in",
         {folderItem("Demo.app"), symlinkItem("Demo.app/Contents", "../../outside"),
          fileItem("Demo.app/Contents/evil", "evil")},
         "through a symbolic link"},
        {"through a link that points inside",
         {folderItem("sub"), symlinkItem("inner", "sub"), fileItem("inner/evil", "evil")},
         "through a symbolic link"},
    };
    return cases;
}
