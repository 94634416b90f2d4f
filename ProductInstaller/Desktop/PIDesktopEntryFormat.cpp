/*
 * Writes and reads desktop entry files, leaving the key file syntax and its string escapes to
 * GLib. Exec values have a second layer of quoting on top: desktopExecArgument applies it to one
 * argument before the text is stored, and desktopExecArguments undoes it on a value already read
 * from the file.
 */
#include "ProductInstaller/Desktop/PIDesktopEntryFormat.h"

#include "Support/AtomicFile.h"

#include <glib.h>

#include <memory>

namespace {

constexpr char group[] = "Desktop Entry";

// Entries are a few hundred bytes; anything this large is no entry of ours.
constexpr std::size_t largestEntry = 1 << 20;

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct TextDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, TextDeleter>;

bool isReserved(char c)
{
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

} // namespace

std::string desktopExecArgument(std::string_view argument)
{
    // An empty argument needs quotes, as it would otherwise vanish from the command line.
    bool quote = argument.empty();
    for (char c : argument) {
        quote = quote || isReserved(c);
    }
    std::string written = quote ? "\"" : "";
    for (char c : argument) {
        // Inside quotes these four keep a special meaning unless escaped: a b$c is written as "a
        // b\$c".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            written += '\\';
        }
        written += c;
        // Doubling happens with or without quotes: 50% becomes 50%%.
        if (c == '%') {
            written += '%';
        }
    }
    if (quote) {
        written += '"';
    }
    return written;
}

std::optional<std::vector<std::string>> desktopExecArguments(std::string_view exec)
{
    gint count = 0;
    gchar** parsed = nullptr;
    // Parsing fails on unbalanced quotes and also on an empty or blank value, so neither gives an
    // empty list.
    if (!g_shell_parse_argv(std::string(exec).c_str(), &count, &parsed, nullptr)) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    for (gint i = 0; i < count; ++i) {
        std::string argument;
        for (const char* c = parsed[i]; *c != '\0'; ++c) {
            argument += *c;
            // Skipping the second sign makes each pair one: %%%% gives %%, while a single field
            // code such as %f stays as it is.
            if (c[0] == '%' && c[1] == '%') {
                ++c;
            }
        }
        arguments.push_back(std::move(argument));
    }
    g_strfreev(parsed);
    return arguments;
}

std::string desktopEntryText(const PIDesktopEntryKeys& keys)
{
    KeyFile file(g_key_file_new());
    for (const auto& [key, value] : keys) {
        g_key_file_set_string(file.get(), group, key.c_str(), value.c_str());
    }
    Text text(g_key_file_to_data(file.get(), nullptr, nullptr));
    return text ? std::string(text.get()) : std::string();
}

std::optional<std::map<std::string, std::string>> readDesktopEntry(const std::filesystem::path& file)
{
    auto contents = readWholeFile(file);
    if (!contents || contents->size() > largestEntry) {
        return std::nullopt;
    }
    KeyFile keyFile(g_key_file_new());
    if (!g_key_file_load_from_data(keyFile.get(), contents->data(), contents->size(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    std::map<std::string, std::string> keys;
    gsize count = 0;
    // A key file without this group gives null names, and so an empty map, not nullopt.
    gchar** names = g_key_file_get_keys(keyFile.get(), group, &count, nullptr);
    for (gsize i = 0; names != nullptr && i < count; ++i) {
        // A value that cannot be read comes with an error (and a value read as best GLib could).
        GError* error = nullptr;
        Text value{g_key_file_get_string(keyFile.get(), group, names[i], &error)};
        if (value && error == nullptr) {
            keys.emplace(names[i], value.get());
        }
        // The error must be null again before the next read; clearing does nothing when none was
        // set.
        g_clear_error(&error);
    }
    g_strfreev(names);
    return keys;
}
