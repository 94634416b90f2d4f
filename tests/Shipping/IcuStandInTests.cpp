// The carried stand-in for ICU knows no converter: on a system without ICU, libxml2 still reads
// the encodings it knows itself and those of the C library's iconv, and refuses only an encoding
// that nothing but ICU would convert.

#include "ProductInstaller/Platform/ChildProcess.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path frameworks = PI_BUILD_DIR "/ProductInstaller.app/Contents/Frameworks";

struct EncodedDocument {
    const char* encoding;
    std::string body;           // the root element's text, in that encoding
    std::string withCarriedIcu; // what the probe says with the bundle's libraries
};

std::string document(const EncodedDocument& encoded)
{
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoded.encoding) + "\"?><a>" + encoded.body + "</a>";
}

std::string parse(const fs::path& file)
{
    ProcessOptions options;
    options.captureStandardOutput = true;
    options.discardStandardError = true;
    // Every function bound at the start: a function of ICU's that libxml2 asks for and the
    // stand-in lacks would end the program there.
    ScopedEnvironment bindNow("LD_BIND_NOW", "1");
    auto result = runProcess(PI_XML_ENCODING_PROBE, {file.string()}, options);
    return result && result->succeeded() ? result->standardOutput : "the probe failed";
}

// The text in UTF-16, little-endian, after a byte order mark.
std::string utf16(const std::u16string& text)
{
    std::string bytes = "\xff\xfe";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(IcuStandIn, LeavesLibxml2EveryEncodingButThoseOnlyIcuConverts)
{
    const std::vector<EncodedDocument> documents = {
        // The C library's iconv.
        {"ISO-8859-2",
         "\xa3\xf3"
         "d\xbc",
         "text Łódź\n"},
        // ICU's alone.
        {"ibm-943_P15A-2003", "abc", "refused\n"},
    };
    TemporaryDirectory folder;
    const std::string carriedIcu = "icu " + (frameworks / PI_ICU_LIBRARY).string() + "\n";
    for (const auto& encoded : documents) {
        SCOPED_TRACE(encoded.encoding);
        writeFile(folder / "document.xml", document(encoded));
        {
            ScopedEnvironment carried("LD_LIBRARY_PATH", frameworks.string());
            EXPECT_EQ(parse(folder / "document.xml"), encoded.withCarriedIcu + carriedIcu);
        }
        // With the system's ICU every one of them is read.
        EXPECT_EQ(parse(folder / "document.xml").substr(0, 5), "text ");
    }
    // libxml2's own UTF-16.
    writeFile(folder / "utf16.xml", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u0141\u00f3d\u017a</a>"));
    ScopedEnvironment carried("LD_LIBRARY_PATH", frameworks.string());
    EXPECT_EQ(parse(folder / "utf16.xml"), "text Łódź\n" + carriedIcu);
}

} // namespace
