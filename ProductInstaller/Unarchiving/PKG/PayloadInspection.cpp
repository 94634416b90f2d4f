/*
 * Walks a package payload with libarchive, entry by entry, and judges it without writing anything
 * to disk. PayloadTree rebuilds in memory the folders and links that the entries would make, so
 * each new path is resolved against what earlier entries left there; the walk must therefore
 * follow archive order. The announced sizes go through an ExpansionBudget at the same time. The
 * loop ends at the first entry that fails a check, and only reaching the archive's end sets
 * readable, so staysInside() is false after every early stop.
 */
#include "ProductInstaller/Unarchiving/PKG/PayloadInspection.h"

#include "ProductInstaller/Unarchiving/ContainedPath.h"
#include "Support/ExpansionBudget.h"

#include <archive.h>
#include <archive_entry.h>
#include <map>

namespace {

// The tree the payload would make, as far as its own entries tell.
class PayloadTree {
public:
    // False when the entry would land outside the root.
    bool add(archive_entry* entry)
    {
        const char* name = archive_entry_pathname(entry);
        auto components = entryComponents(name ? name : "");
        if (!components) {
            return false;
        }
        // Only the folder holding the hard link's target is resolved: for "a/b" that is "a", which
        // may itself be a link made by an earlier entry.
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            auto linked = entryComponents(hardlink);
            if (!linked || linked->empty()) {
                return false;
            }
            linked->pop_back();
            if (!resolveInsideRoot(*linked, lookup())) {
                return false;
            }
        }
        if (components->empty()) {
            return true; // the root itself
        }
        const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
        std::string leaf;
        // A folder entry is resolved whole, since its last component may be a link already in the
        // tree. Any other entry takes the place of what has its name, so only its parent is
        // resolved and the leaf is kept as it stands.
        if (!isFolder) {
            leaf = components->back();
            components->pop_back();
        }
        auto folder = resolveInsideRoot(*components, lookup());
        if (!folder) {
            return false;
        }
        PathComponents path;
        for (const auto& component : *folder) {
            path.push_back(component);
            // An archive need not list parent folders: "a/b/c.txt" alone records "a" and "a/b"
            // here. try_emplace leaves a node that is already known untouched.
            nodes_.try_emplace(joinedPath(path), PathNode{PathNode::Kind::Folder, {}});
        }
        if (!isFolder) {
            path.push_back(leaf);
            PathNode node;
            if (archive_entry_filetype(entry) == AE_IFLNK) {
                const char* target = archive_entry_symlink(entry);
                node = {PathNode::Kind::Link, target ? target : ""};
            } else {
                node = {PathNode::Kind::Other, {}};
            }
            // Assignment lets a later entry of the same name replace the earlier node, so the
            // paths after it are resolved through the newest one.
            nodes_[joinedPath(path)] = node;
        }
        return true;
    }

private:
    PathLookup lookup() const
    {
        return [this](const PathComponents& components) {
            auto it = nodes_.find(joinedPath(components));
            return it == nodes_.end() ? PathNode{} : it->second;
        };
    }

    std::map<std::string, PathNode> nodes_;
};

} // namespace

PayloadInspection inspectPayload(const std::filesystem::path& payload)
{
    PayloadInspection inspection;
    std::error_code sizeError;
    const std::uint64_t payloadBytes = std::filesystem::file_size(payload, sizeError);
    // The budget is derived from the file's size, so without one the payload is reported as not
    // readable.
    if (sizeError) {
        return inspection;
    }
    ExpansionBudget budget(payloadBytes);
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    if (archive_read_open_filename(reader, payload.c_str(), 65536) != ARCHIVE_OK) {
        archive_read_free(reader);
        return inspection;
    }
    PayloadTree tree;
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            inspection.readable = true;
            break;
        }
        // A warning still yields a usable entry; any other status ends the walk with readable left
        // false.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            break;
        }
        if (!tree.add(entry)) {
            const char* name = archive_entry_pathname(entry);
            inspection.climbingEntry = name ? name : "";
            break;
        }
        // Entries that are no regular files announce no data, and the test for a positive size
        // keeps a negative one from turning into a huge unsigned number.
        const bool hasData = archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0;
        if (hasData) {
            inspection.announcedBytes += static_cast<std::uint64_t>(archive_entry_size(entry));
        }
        // Each entry counts towards the budget even when it holds nothing. announcedBytes already
        // includes the entry that is refused here.
        if (!budget.addEntries() ||
            (hasData && !budget.addBytes(static_cast<std::uint64_t>(archive_entry_size(entry))))) {
            inspection.oversized = budget.refusal();
            break;
        }
        // Reading the data checks it as the extraction would.
        if (archive_read_data_skip(reader) != ARCHIVE_OK) {
            break;
        }
    }
    archive_read_free(reader);
    return inspection;
}
