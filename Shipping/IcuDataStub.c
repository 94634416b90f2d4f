/* An empty ICU data package, carried as libicudata.so.<version> in place of ICU's 30 MB of
 * conversion tables and locale data on a system that has no ICU at all.
 *
 * ICU is there only for libxml2, which hands an encoding to ICU only after neither itself nor the C
 * library's iconv knows it; the files the installer reads (its property lists, a flat package's
 * table of contents) are UTF-8. With this package ICU starts and finds no converter, so such an
 * encoding is refused as unknown. A system with ICU (every desktop with WebKitGTK has it) keeps
 * using its own, since the system's libraries come first (Support/ModuleLoading.h).
 *
 * The layout is ICU's common data format: a data header (its size, the magic bytes 0xda 0x27 and
 * the data information: little-endian, ASCII family, 2-byte UChar, format "CmnD" version 1), then
 * the table of contents, here with no entries. */

#include <stddef.h>
#include <stdint.h>

#ifndef PI_ICU_DATA_SYMBOL
#error "PI_ICU_DATA_SYMBOL names the data package's symbol (icudt<version>_dat)"
#endif

struct EmptyIcuDataPackage {
    uint16_t headerSize;
    uint8_t magic1;
    uint8_t magic2;
    uint16_t infoSize;
    uint16_t reservedWord;
    uint8_t isBigEndian;
    uint8_t charsetFamily;
    uint8_t sizeofUChar;
    uint8_t reservedByte;
    uint8_t dataFormat[4];
    uint8_t formatVersion[4];
    uint8_t dataVersion[4];
    uint8_t padding[8];
    uint32_t entryCount;
    uint32_t reserved[2];
};

_Static_assert(offsetof(struct EmptyIcuDataPackage, entryCount) == 32, "the table of contents follows the header");

__attribute__((visibility("default"))) const struct EmptyIcuDataPackage PI_ICU_DATA_SYMBOL = {
    32, 0xda, 0x27, 20, 0, 0, 0, 2, 0, {'C', 'm', 'n', 'D'}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0}, 0, {0, 0},
};
