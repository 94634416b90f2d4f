#pragma once

#include "Support/URL.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The agreement text under the Install button: "By installing, you agree to the Privacy
// Policy and EULA" in the user's language, whose first occurrences of the two filled-in
// texts link to the privacy policy and the licence. A missing address leaves its text plain.
struct PIAgreementText {
    struct Link {
        std::size_t start = 0;  // byte offset in `text`
        std::size_t length = 0; // bytes
        std::string address;
    };

    std::string text;
    std::vector<Link> links; // in text order, never overlapping

    static PIAgreementText make(const std::optional<URL>& privacyPolicy, const std::optional<URL>& userAgreement);

    // The text as Pango markup, everything escaped, the links' texts in the colour (such as
    // "#0067D6").
    std::string markup(const std::string& linkColor) const;
};
