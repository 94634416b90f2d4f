/*
 * Builds the NEError values for the library's own failures, disk failures and HTTP statuses, each
 * kind in its own domain, and picks out the system errors that mean trouble with the disk.
 */
#include "Fardel/Failures.h"

#include <cerrno>
#include <cstring>

namespace fardel {

NEError fardelError(NEFardelErrorCode code, std::string message)
{
    return NEError{NEFardelErrorDomain, code, std::move(message)};
}

NEError diskFailure(const std::string& subject, int systemErrorNumber)
{
    return NEError{NEPOSIXErrorDomain, systemErrorNumber,
                   subject + ": 磁盘写入失败！" + std::strerror(systemErrorNumber)};
}

NEError httpStatusError(long status)
{
    return NEError{NEHTTPStatusErrorDomain, status, ""};
}

bool isDiskError(int systemErrorNumber)
{
    switch (systemErrorNumber) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case EFBIG:
        return true;
    default:
        // Others, such as ENOENT or EACCES, do not count as disk trouble.
        return false;
    }
}

bool isPermanentStatus(long status)
{
    return status >= 400 && status < 500 && status != 408 && status != 425 && status != 429;
}

} // namespace fardel
