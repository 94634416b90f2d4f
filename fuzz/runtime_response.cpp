// The runtime service's answer (an XML text from the network) through the event-driven
// parser. Whatever the body, the parse ends, without a crash, and either rejects the body or
// yields a map whose texts come from the body itself: entity definitions are never expanded,
// so no value can be longer than the body.

#include "ProductInstaller/RuntimeService/PIRuntimeResponseParser.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto result = PIRuntimeResponseParser::parse(body);
    if (!result.dictionary) {
        if (result.error.empty()) {
            fuzzFinding("a rejected body without a reason");
        }
        return 0;
    }
    for (const auto& [name, text] : *result.dictionary) {
        if (name.size() > size || text.size() > size) {
            fuzzFinding("an element text longer than the whole body: <" + name + ">");
        }
    }
    return 0;
}
