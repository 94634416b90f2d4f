#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fardel::Http {

// The file name a Content-Disposition header value suggests: "filename*" (RFC 5987, UTF-8 or
// ISO-8859-1) when it decodes, else "filename" (quoted or bare). None when there is neither.
// The name is returned as sent; callers reduce it to a safe name.
std::optional<std::string> contentDispositionFileName(std::string_view value);

} // namespace fardel::Http
