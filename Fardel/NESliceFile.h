#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace fardel {

// The data file as one attempt at one range writes it: the range's bytes, in the order they
// arrive, each at its offset (range start + bytes before it). The file is opened when the
// attempt's answer turns out to be the range, so whatever stands at the data file's place
// then is what the bytes would go into: a link is never followed, anything else than a
// regular file fails. Closed when the last holder lets it go.
class NESliceFile {
public:
    // The file for a range starting at `location`; none, with the system error number, when
    // it cannot be opened or created.
    static std::shared_ptr<NESliceFile> open(const std::filesystem::path& dataFile, std::uint64_t location, int& error);
    ~NESliceFile();
    NESliceFile(const NESliceFile&) = delete;
    NESliceFile& operator=(const NESliceFile&) = delete;

    // Writes the next bytes of the range; 0 or the system error number. One writer at a time.
    int append(const char* bytes, std::size_t count);
    // Bytes written so far.
    std::uint64_t appended() const { return appended_; }
    std::uint64_t location() const { return location_; }

    // Starts writing the given part of the file out to disk, without waiting for it.
    void startWriteBack(std::uint64_t offset, std::uint64_t length) const;
    // Waits until what was written is on disk (and, when this attempt created the file, its
    // folder entry too); 0 or the system error number.
    int flush() const;
    // Only the folder entry, for a file whose data another flush of the same file covered.
    int flushFolderEntry() const;
    // Whether both write into the same file.
    bool isSameFile(const NESliceFile& other) const;

private:
    NESliceFile(int fd, std::filesystem::path path, std::uint64_t location, bool created);

    const int fd_;
    const std::filesystem::path path_;
    const std::uint64_t location_;
    const bool created_;
    std::uint64_t appended_ = 0;
};

} // namespace fardel
