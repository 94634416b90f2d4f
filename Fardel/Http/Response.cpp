#include "Fardel/Http/Response.h"

#include "Fardel/Extensions/SafeFileName.h"
#include "Fardel/Http/ContentDisposition.h"
#include "Support/URL.h"

namespace Http {

std::optional<std::string> Response::header(const std::string& lowerCaseName) const
{
    auto found = headers.find(lowerCaseName);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string Response::suggestedFilename() const
{
    if (auto disposition = header("content-disposition")) {
        if (auto name = contentDispositionFileName(*disposition)) {
            if (auto safe = safeFileNameComponent(*name)) {
                return *safe;
            }
        }
    }
    if (auto address = URL::fromString(url)) {
        if (auto safe = safeFileNameComponent(address->lastPathComponent())) {
            return *safe;
        }
    }
    return "download";
}

} // namespace Http
