/*
 * Tells lasting refusals from passing ones: 404 is permanent, 429 and 503 are not.
 */
#include "Support/HttpStatus.h"

bool isPermanentHttpStatus(long status)
{
    return status >= 400 && status < 500 && status != 408 && status != 425 && status != 429;
}
