// A flat package's payload (a cpio archive, compressed or not) is inspected before cpio
// extracts it. Whatever the bytes, the inspection ends without a crash, and it never lets a
// payload through whose entries, applied in order and followed through their own links as
// the kernel follows them, would make or write anything outside the extraction folder.

#include "ProductInstaller/Unarchiving/PKG/PayloadInspection.h"
#include "fuzz/FuzzSupport/FileSystemModel.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using Node = FileSystemModel::Node;

// The first entry that, in the model, leads outside; none when all stay inside (or the
// archive cannot be read that far).
std::optional<std::string> firstEscapingEntry(const std::filesystem::path& payload)
{
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    std::optional<std::string> escaping;
    if (archive_read_open_filename(reader, payload.c_str(), 65536) == ARCHIVE_OK) {
        FileSystemModel model;
        archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(reader, &entry);
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                break;
            }
            const char* pathname = archive_entry_pathname(entry);
            const std::string name = pathname ? pathname : "";
            const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
            auto place = model.resolve(name, folder);
            if (const char* hardlink = archive_entry_hardlink(entry); place && hardlink) {
                if (!model.resolve(hardlink, false)) {
                    place.reset();
                }
            }
            if (!place) {
                escaping = name;
                break;
            }
            if (folder) {
                model.place(*place, Node{});
            } else if (archive_entry_filetype(entry) == AE_IFLNK) {
                const char* target = archive_entry_symlink(entry);
                model.place(*place, Node{Node::Kind::Link, target ? target : ""});
            } else {
                model.place(*place, Node{Node::Kind::File, {}});
            }
            if (archive_read_data_skip(reader) != ARCHIVE_OK) {
                break;
            }
        }
    }
    archive_read_free(reader);
    return escaping;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Sandbox& sandbox = Sandbox::shared();
    const auto payload = sandbox.prepare(std::string_view(reinterpret_cast<const char*>(data), size));
    const PayloadInspection inspection = inspectPayload(payload);
    if (inspection.staysInside()) {
        if (auto escaping = firstEscapingEntry(payload)) {
            fuzzFinding("the inspection let through an entry that climbs out: " + *escaping);
        }
    }
    return 0;
}
