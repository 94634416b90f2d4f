#pragma once

#include <cerrno>

// How the stand-in system tools (tools/) tell whoever started them why an extraction failed,
// besides their message on standard error. Every other failure ends with status 1, as the
// platform's tools do; callers that only ask for 0 see no difference.
namespace ToolExitStatus {

// The input is not of the tool's format at all (sysexits' EX_DATAERR).
inline constexpr int notAnArchive = 65;
// The disk, or the user's quota, is full (sysexits' EX_TEMPFAIL: it may work once there is
// room).
inline constexpr int noSpace = 75;

// Whether a system error number means that the disk, or the user's quota, is full.
inline bool isNoSpaceError(int systemError)
{
    return systemError == ENOSPC || systemError == EDQUOT;
}

// The status for a write that failed with the system error.
inline int ofWriteError(int systemError)
{
    return isNoSpaceError(systemError) ? noSpace : 1;
}

} // namespace ToolExitStatus
