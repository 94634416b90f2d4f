/*
 * Builds the agreement sentence together with the byte ranges of its links, and turns both into
 * Pango markup. `make` marks every byte with its link address, then gathers runs of equal marks
 * into `links`. `markup` walks these ranges in order, so it depends on their being sorted and free
 * of overlaps.
 */
#include "ProductInstaller/Gtk/PIAgreementText.h"

#include "ProductInstaller/Localization/Localized.h"

#include <glib.h>

#include <algorithm>

namespace {

std::string escaped(const std::string& text)
{
    gchar* markup = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = markup;
    g_free(markup);
    return result;
}

} // namespace

PIAgreementText PIAgreementText::make(const std::optional<URL>& privacyPolicy, const std::optional<URL>& userAgreement)
{
    const std::string privacy = localized("Privacy Policy");
    const std::string licence = localized("EULA");
    PIAgreementText agreement;
    agreement.text = formatted(localized("By installing, you agree to the %@ and %@"), {privacy, licence});

    // Each byte of the text carries the address of the link over it, if any; the licence
    // link is laid on last, so it wins where the two texts overlap.
    std::vector<const std::string*> addressAt(agreement.text.size(), nullptr);
    // The marks are pointers into the two optional arguments, which outlive the loop below. A part
    // that is missing from the translated sentence gets no link.
    auto lay = [&](const std::string& part, const std::optional<URL>& address) {
        if (!address || part.empty())
            return;
        std::size_t start = agreement.text.find(part);
        if (start == std::string::npos)
            return;
        std::fill_n(addressAt.begin() + static_cast<std::ptrdiff_t>(start), part.size(), &address->absoluteString());
    };
    lay(privacy, privacyPolicy);
    lay(licence, userAgreement);

    for (std::size_t i = 0; i < addressAt.size();) {
        if (addressAt[i] == nullptr) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // Compares pointers, not addresses as text, so two touching links stay separate even if
        // they lead to the same place. If a 12-byte privacy text at 0 has its last 3 bytes covered
        // by the licence, the links are 0 to 9 and 9 to 12.
        while (end < addressAt.size() && addressAt[end] == addressAt[i])
            ++end;
        agreement.links.push_back({i, end - i, *addressAt[i]});
        i = end;
    }
    return agreement;
}

std::string PIAgreementText::markup(const std::string& linkColor) const
{
    std::string result;
    std::size_t position = 0;
    for (const Link& link : links) {
        // Cut first and escaped afterwards, because the offsets count unescaped bytes: "&" is one
        // byte in `text` but five as "&amp;".
        result += escaped(text.substr(position, link.start - position));
        result += "<span foreground=\"" + escaped(linkColor) + "\">" + escaped(text.substr(link.start, link.length)) +
                  "</span>";
        position = link.start + link.length;
    }
    result += escaped(text.substr(position));
    return result;
}
