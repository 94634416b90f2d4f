/*
 * Checks a xar archive against its own checksums without unpacking it. The fixed header gives the
 * sizes of the compressed table of contents, which is inflated in memory and parsed as XML; what
 * follows it in the file is the heap, and offsets in the table count from the heap's start. The
 * table is compared with its stored digest first, then the tree of entries is walked and each
 * archived checksum is recomputed from the heap. Failures travel upwards as texts, an empty text
 * meaning success, and the first one ends the work.
 */
#include "tools/pkgutil/XarChecksums.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Bounds the buffer allocated from a size the header merely claims, and keeps that size within the
// int that xmlReadMemory takes.
constexpr std::uint64_t largestTableOfContents = 64 * 1024 * 1024;

// Owns the descriptor, which is negative when opening failed. Copying is deleted because a second
// owner would close the same descriptor again.
class File {
public:
    explicit File(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

    // Fills the whole buffer or returns false; reaching the end of the file early counts as
    // failure. pread takes its own offset, so calls do not depend on a shared file position.
    bool read(std::uint64_t offset, void* buffer, size_t size) const
    {
        auto* bytes = static_cast<char*>(buffer);
        while (size > 0) {
            ssize_t n = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            // A signal interrupted the call before any byte arrived, so the same range is asked
            // for again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            bytes += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// Shifts in one byte at a time, the most significant first: 0x01 0x02 gives 1 * 256 + 2 = 258.
// More than 8 bytes would push the first ones out of the result.
std::uint64_t bigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The hexadecimal digest of `length` bytes at `offset`; none when the kind is unknown here,
// an empty text when the bytes cannot be read.
std::optional<std::string> digestOf(const File& file, const std::string& style, std::uint64_t offset,
                                    std::uint64_t length)
{
    const EVP_MD* kind = EVP_get_digestbyname(style.c_str());
    if (kind == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), kind, nullptr) != 1) {
        return std::nullopt;
    }
    char buffer[65536];
    // Reads in pieces of at most 64 KiB, so memory use does not grow with the entry. A length of 0
    // skips the loop and gives the digest of no data, which is still a non-empty text.
    while (length > 0) {
        const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(length, sizeof buffer));
        if (!file.read(offset, buffer, chunk)) {
            return std::string();
        }
        EVP_DigestUpdate(context.get(), buffer, chunk);
        offset += chunk;
        length -= chunk;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // The high four bits come first: 0xa7 becomes "a7". The digits are lower case, so the
        // expected text must be lowered before it is compared.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Gives the node's text without surrounding white space, so a checksum or number set on its own
// line still compares and parses. A null node gives an empty text. libxml2 hands out a copy, which
// has to be freed here.
std::string textOf(xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string attributeOf(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool named(xmlNode* node, const char* name)
{
    // The type is tested first because text and comment nodes also appear among the children.
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Returns the first direct child with that name. A null node gives null, so lookups can be nested
// and tested once at the end.
xmlNode* child(xmlNode* node, const char* name)
{
    for (xmlNode* item = node ? node->children : nullptr; item; item = item->next) {
        if (named(item, name)) {
            return item;
        }
    }
    return nullptr;
}

std::optional<std::uint64_t> numberOf(xmlNode* node)
{
    if (node == nullptr) {
        return std::nullopt;
    }
    const auto text = textOf(node);
    // With at most 19 digits the largest value is 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so stoull cannot overflow. Signs, inner spaces and empty texts are
    // refused too.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return std::nullopt;
    }
    return std::stoull(text);
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The part of the file after the table of contents. It only refers to the File, which must outlive
// it.
struct Heap {
    const File& file;
    std::uint64_t start;
    std::uint64_t size;
};

// Compares one stored segment with the checksum the table gives for it.
std::string checkSegment(const Heap& heap, const std::string& what, const std::string& style,
                         const std::string& expected, std::uint64_t offset, std::uint64_t length)
{
    // Subtracting instead of adding offset and length avoids wrap-around. With a heap of 100
    // bytes, offset 90 and length 20, 20 exceeds the remaining 10 and the segment is refused.
    if (offset > heap.size || length > heap.size - offset) {
        return what + " lies beyond the end of the archive";
    }
    auto actual = digestOf(heap.file, lowerCase(style), heap.start + offset, length);
    // No digest means the kind is unknown, which passes; an empty one means the read failed, which
    // does not.
    if (!actual) {
        return {};
    }
    if (actual->empty()) {
        return what + " cannot be read";
    }
    if (*actual != lowerCase(expected)) {
        return what + " does not match its checksum";
    }
    return {};
}

// Walks the "file" elements depth first, since a folder's entries are nested inside its own
// element. The folder argument carries the path so far, so "b" within "a" is reported as "a/b".
std::string checkEntries(const Heap& heap, xmlNode* parent, const std::string& folder)
{
    for (xmlNode* item = parent->children; item; item = item->next) {
        if (!named(item, "file")) {
            continue;
        }
        const std::string name = folder + textOf(child(item, "name"));
        if (xmlNode* data = child(item, "data")) {
            auto offset = numberOf(child(data, "offset"));
            auto length = numberOf(child(data, "length"));
            xmlNode* checksum = child(data, "archived-checksum");
            if (!offset || !length) {
                return name + ": the table of contents gives no place for its data";
            }
            if (checksum) {
                if (auto failure =
                        checkSegment(heap, name, attributeOf(checksum, "style"), textOf(checksum), *offset, *length);
                    !failure.empty()) {
                    return failure;
                }
            }
        }
        if (auto failure = checkEntries(heap, item, name + "/"); !failure.empty()) {
            return failure;
        }
    }
    return {};
}

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

} // namespace

bool hasXarSignature(const std::filesystem::path& file)
{
    File opened(file);
    unsigned char magic[4];
    return opened.fd() >= 0 && opened.read(0, magic, sizeof magic) && std::memcmp(magic, "xar!", 4) == 0;
}

std::string verifyXarChecksums(const std::filesystem::path& archive)
{
    File file(archive);
    struct stat status {};
    if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0) {
        return archive.string() + ": " + std::strerror(errno);
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    unsigned char header[28];
    if (!file.read(0, header, sizeof header) || std::memcmp(header, "xar!", 4) != 0) {
        return archive.string() + ": not a flat package";
    }
    const std::uint64_t headerSize = bigEndian(header + 4, 2);
    const std::uint64_t compressedSize = bigEndian(header + 8, 8);
    const std::uint64_t tableSize = bigEndian(header + 16, 8);
    const std::uint64_t checksumKind = bigEndian(header + 24, 4);
    // The order matters: once compressedSize is known to fit in the file, the subtraction cannot
    // wrap, and the later heap size cannot either. It also limits the compressed buffer to the
    // size of the file.
    if (headerSize < sizeof header || compressedSize > fileSize || headerSize > fileSize - compressedSize ||
        tableSize == 0 || tableSize > largestTableOfContents) {
        return archive.string() + ": damaged header";
    }
    std::string compressed(compressedSize, '\0');
    std::string table(tableSize, '\0');
    // uncompress takes the buffer's capacity here and leaves the number of bytes written. A table
    // longer than announced makes it fail, and a shorter one is caught by the comparison below.
    uLongf inflated = tableSize;
    if (!file.read(headerSize, compressed.data(), compressed.size()) ||
        uncompress(reinterpret_cast<Bytef*>(table.data()), &inflated, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        inflated != tableSize) {
        return archive.string() + ": damaged table of contents";
    }
    // Owns the tree that the node pointers below point into, so it has to live until the entries
    // are checked. XML_PARSE_NONET keeps the parser from fetching anything over the network.
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(table.data(), static_cast<int>(table.size()), "toc.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    xmlNode* toc = root && named(root, "xar") ? child(root, "toc") : nullptr;
    if (toc == nullptr) {
        return archive.string() + ": damaged table of contents";
    }
    // For a file of 1000 bytes with a 28-byte header and a 200-byte compressed table, the heap
    // starts at 228 and holds 772 bytes.
    const Heap heap{file, headerSize + compressedSize, fileSize - headerSize - compressedSize};

    // The table's own checksum: its kind is in the header (1 SHA-1, 2 MD5, 3 named in the
    // table), its place in the heap in the table.
    if (checksumKind != 0) {
        xmlNode* checksum = child(toc, "checksum");
        std::string style = checksumKind == 1   ? "sha1"
                            : checksumKind == 2 ? "md5"
                            : checksum          ? attributeOf(checksum, "style")
                                                : "";
        // The checksum element may be null here; both numbers then stay empty and the test below
        // refuses the archive.
        auto offset = numberOf(child(checksum, "offset"));
        auto size = numberOf(child(checksum, "size"));
        if (!checksum || !offset || !size || *offset > heap.size || *size > heap.size - *offset || *size > 64) {
            return archive.string() + ": the table of contents has no usable checksum";
        }
        std::string stored(*size, '\0');
        file.read(heap.start + *offset, stored.data(), stored.size());
        const EVP_MD* kind = EVP_get_digestbyname(lowerCase(style).c_str());
        if (kind != nullptr) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            // The digest covers the table as stored, still compressed. It is compared as raw bytes
            // from the heap, whereas entry checksums are hexadecimal text in the table.
            EVP_Digest(compressed.data(), compressed.size(), digest, &length, kind, nullptr);
            if (length != stored.size() || std::memcmp(digest, stored.data(), length) != 0) {
                return archive.string() + ": the table of contents does not match its checksum";
            }
        }
    }
    // The expected entry checksums come from the table itself, so this walk follows the table's
    // own check.
    if (auto failure = checkEntries(heap, toc, ""); !failure.empty()) {
        return archive.string() + ": " + failure;
    }
    return {};
}
