/*
 * Takes a random UUID from GLib, frees GLib's buffer once copied, and upper-cases the copy.
 */
#include "ProductInstaller/Platform/Uuid.h"

#include <cctype>
#include <glib.h>

std::string makeUpperCaseUuid()
{
    gchar* text = g_uuid_string_random();
    std::string uuid = text;
    g_free(text);
    for (char& c : uuid) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return uuid;
}
