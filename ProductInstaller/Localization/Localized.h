#pragma once

#include <string>
#include <vector>

// The installer's string table. Every text the installer shows is written in English and
// looked up here; the text shown is the translation for the user's language, or the key
// itself when the table has none. The tables are gettext catalogues of the domain
// "ProductInstaller" in the bundle's Contents/Resources/locale.

// The table's text for the key; the key itself when there is no entry.
std::string localized(const std::string& key);

// Marks a key for the string table without looking it up (gettext's "N_"): for keys kept in
// a table and given to localized() later. The catalogue's check finds them by this name.
constexpr const char* localizable(const char* key)
{
    return key;
}

// Fills each "%@" of the format, in order, with the next argument (a "%@" without an
// argument stays as it is). Formats are looked up first and filled afterwards:
// formatted(localized("About %@"), {name}).
std::string formatted(const std::string& format, const std::vector<std::string>& arguments);
