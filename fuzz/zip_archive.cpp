// The installer's own zip extractor on archives from the network. Whatever the bytes, it
// must end without a crash, write nothing outside its destination (neither through "../"
// names nor through links the archive made first), and a failed extraction must say why.

#include "ProductInstaller/Unarchiving/ZipArchive.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Sandbox& sandbox = Sandbox::shared();
    const auto archive = sandbox.prepare(std::string_view(reinterpret_cast<const char*>(data), size));
    bool completed = false;
    ZipArchive::unzipFileAtPath(archive, sandbox.destination(), true, std::nullopt, nullptr,
                                [&](const std::filesystem::path&, bool succeeded,
                                    const std::optional<ZipArchive::Failure>& error) {
                                    if (!succeeded && (!error || error->message.empty())) {
                                        fuzzFinding("a failed extraction without a reason");
                                    }
                                    completed = true;
                                });
    if (!completed) {
        fuzzFinding("the completion handler was not called");
    }
    if (auto escapes = sandbox.escapes(); !escapes.empty()) {
        fuzzFinding("written outside the destination: " + escapes.front());
    }
    return 0;
}
