#pragma once

// An HTTP error status that no retry changes: every 4xx, except 408 (time-out), 425 (too early)
// and 429 (too many requests), which say "later". The same request sent again is refused again.
bool isPermanentHttpStatus(long status);
