#pragma once

#include <string>
#include <string_view>

// The description text of an error that carries only a domain and a code, in the words the
// original platform used for such errors: "The operation couldn’t be completed. (D error C.)".
std::string errorDescription(std::string_view domain, long code);
