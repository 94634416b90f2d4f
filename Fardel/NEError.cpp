#include "Fardel/NEError.h"

#include "Support/ErrorDescription.h"

std::string NEError::description() const
{
    return errorDescription(domain, code);
}
