/*
 * Describes an error by its message, else by domain and code.
 */
#include "Fardel/NEError.h"

#include "Support/ErrorDescription.h"

namespace fardel {

std::string NEError::description() const
{
    return message.empty() ? errorDescription(domain, code) : message;
}

} // namespace fardel
