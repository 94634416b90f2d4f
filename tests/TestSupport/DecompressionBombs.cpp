/*
 * Builds zip, gzip and cpio bytes by hand, so that tests get archives whose unpacked size is huge
 * while little is held in memory or on disk. The zip and gzip builders rest on deflated(), which
 * compresses a run of zeros once, and then repeat or share the result. Zip numbers go through
 * putLittleEndian, whereas the cpio header is octal text.
 */
#include "tests/TestSupport/DecompressionBombs.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

// Appends the lowest `bytes` bytes, least significant first: 0x04034b50 in 4 bytes becomes 50 4b
// 03 04, the "PK" signature of a local header.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Deflated bytes: raw (windowBits -15) for zip bodies, or one gzip member (31).
std::string deflated(const std::string& bytes, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so a single call with Z_FINISH can end the stream;
    // the string is then cut to the bytes really written.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string zeroFilesZip(const std::vector<std::string>& names, std::size_t fileSize, bool oneSharedBody)
{
    const std::string zeros(fileSize, '\0');
    const std::string body = deflated(zeros, -MAX_WBITS);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    // The run of fields that local headers and central entries have in common. It ends with the
    // name's length; the name itself follows later, after fields that differ between the two.
    auto sizesAndName = [&](std::string& out, const std::string& name) {
        putLittleEndian(out, crc, 4);
        putLittleEndian(out, body.size(), 4);
        putLittleEndian(out, fileSize, 4);
        putLittleEndian(out, name.size(), 2);
    };
    std::string zip;
    std::vector<std::size_t> offsets;
    for (const auto& name : names) {
        // Later names get no local record, only the first one's offset: three names give offsets
        // 0, 0, 0. Equal name lengths keep the length in that one local header right for every
        // entry.
        if (oneSharedBody && !offsets.empty()) {
            offsets.push_back(offsets.front());
            continue;
        }
        offsets.push_back(zip.size());
        putLittleEndian(zip, 0x04034b50, 4);
        putLittleEndian(zip, 20, 2);
        putLittleEndian(zip, 0, 2);
        putLittleEndian(zip, Z_DEFLATED, 2);
        putLittleEndian(zip, 0, 4); // time and date
        sizesAndName(zip, name);
        putLittleEndian(zip, 0, 2);
        zip += name + body;
    }
    std::string directory;
    for (std::size_t i = 0; i < names.size(); ++i) {
        putLittleEndian(directory, 0x02014b50, 4);
        putLittleEndian(directory, (3 << 8) | 20, 2); // made by a Unix archiver
        putLittleEndian(directory, 20, 2);
        putLittleEndian(directory, 0, 2);
        putLittleEndian(directory, Z_DEFLATED, 2);
        putLittleEndian(directory, 0, 4);
        sizesAndName(directory, names[i]);
        putLittleEndian(directory, 0, 8); // extra, comment, disk, internal attributes
        // For a Unix archiver the upper 16 bits of the external attributes hold the file mode,
        // here a regular file with 0644.
        putLittleEndian(directory, std::uint64_t(S_IFREG | 0644) << 16, 4);
        putLittleEndian(directory, offsets[i], 4);
        directory += names[i];
    }
    // Taken before the directory is appended, because the end record must point at the directory's
    // start.
    const std::size_t directoryOffset = zip.size();
    zip += directory;
    putLittleEndian(zip, 0x06054b50, 4);
    putLittleEndian(zip, 0, 4);
    // The entry count, for this disk and in total; the fields are 16 bits wide, so at most 65535
    // names fit.
    putLittleEndian(zip, names.size(), 2);
    putLittleEndian(zip, names.size(), 2);
    putLittleEndian(zip, directory.size(), 4);
    putLittleEndian(zip, directoryOffset, 4);
    putLittleEndian(zip, 0, 2);
    return zip;
}

std::string gzipOfZeros(const std::string& head, std::uint64_t size, const std::string& tail)
{
    constexpr std::uint64_t chunk = 1 << 20;
    std::string stream = deflated(head, 31);
    const std::string zeros = deflated(std::string(chunk, '\0'), 31);
    for (std::uint64_t done = 0; done < size; done += chunk) {
        // For 2.5 MiB the ready-made member is added twice, then one of 0.5 MiB is compressed for
        // the rest; a size of 0 adds none.
        stream += done + chunk <= size ? zeros : deflated(std::string(size - done, '\0'), 31);
    }
    return stream + deflated(tail, 31);
}

std::string odcCpioHeader(const std::string& name, unsigned mode, std::uint64_t size)
{
    char header[77];
    // The fields add up to 76 characters (6 + 7×6 + 11 + 6 + 11), plus snprintf's terminator. The
    // name size counts the NUL that is appended after the name.
    std::snprintf(header, sizeof header, "070707%06o%06o%06o%06o%06o%06o%06o%011llo%06o%011llo", 0u, 1u, mode, 0u, 0u,
                  1u, 0u, 1700000000ull, static_cast<unsigned>(name.size() + 1), static_cast<unsigned long long>(size));
    return std::string(header, 76) + name + '\0';
}
