/*
 * Builds the bundles and pictures that the desktop tests publish, and judges the outcome with
 * programs and libraries that desktops use. Bundles are written to the path given, and the entry
 * and icon made from them are then checked by desktop-file-validate, launched through GLib or
 * looked up through GTK. The helpers share no state and can be called in any order. The checking
 * helpers report a failure in what they return, while pngPicture throws.
 */
#include "tests/Desktop/DesktopTestSupport.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

void copyDemoApplication(const fs::path& bundle)
{
    // PI_DEMO_DIR has to be a string literal, because it is joined with the rest of the path at
    // compile time.
    copyTree(PI_DEMO_DIR "/Demo.app", bundle);
}

void makeScriptApplication(const fs::path& bundle, const std::string& identifier, const PlistDictionary& info)
{
    // The identifier and the executable are set after the caller's keys are copied, so they win
    // over the same keys in info.
    PlistDictionary keys = info;
    keys["CFBundleIdentifier"] = identifier;
    keys["CFBundleExecutable"] = "Product";
    makeTestBundle(bundle, keys);
    writeScript(bundle / "Contents" / "MacOS" / "Product", "exit 0\n");
}

std::string pngPicture(int width, int height)
{
    TemporaryDirectory folder("picture");
    const fs::path file = folder / "picture.png";
    const auto drawn = runProcess("/usr/bin/convert", {"-size", std::to_string(width) + "x" + std::to_string(height),
                                                       "xc:#2080F0", file.string()});
    if (!drawn || !drawn->succeeded()) {
        throw std::runtime_error("ImageMagick could not draw a picture");
    }
    // The picture is read into the returned string before the temporary folder is destroyed.
    return readFile(file);
}

std::string validationOf(const fs::path& entry)
{
    ProcessOptions options;
    options.captureStandardOutput = true;
    const auto result = runProcess("/usr/bin/desktop-file-validate", {entry.string()}, options);
    if (!result) {
        return "desktop-file-validate could not be started";
    }
    // A failure without output would return an empty string, which callers take as approval, so
    // the exit status is reported in its place.
    if (!result->succeeded() && result->standardOutput.empty()) {
        return "desktop-file-validate ended with status " + std::to_string(result->exitStatus);
    }
    // Output is returned after a success too, so a mere warning also fails a test that expects an
    // empty string.
    return result->standardOutput;
}

namespace {

// The launch call itself returns only success or failure; the process id comes through this
// callback, into the GPid passed as user data.
void keepPid(GDesktopAppInfo*, GPid pid, gpointer data)
{
    *static_cast<GPid*>(data) = pid;
}

} // namespace

std::optional<std::string> launchAsTheDesktopWould(const fs::path& entry)
{
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (info == nullptr) {
        return "GLib does not load the entry (its TryExec or Exec names no program)";
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    // Changes the environment of the launched program only, not that of the test process.
    g_app_launch_context_unsetenv(context, "DISPLAY");
    g_app_launch_context_unsetenv(context, "WAYLAND_DISPLAY");
    GPid pid = 0;
    GError* error = nullptr;
    // No URIs are passed, so field codes for files have nothing to expand to.
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to the waitpid below, which could not collect its
    // status otherwise.
    const bool launched = g_desktop_app_info_launch_uris_as_manager(info, nullptr, context, G_SPAWN_DO_NOT_REAP_CHILD,
                                                                    nullptr, nullptr, keepPid, &pid, &error);
    g_object_unref(context);
    g_object_unref(info);
    if (!launched) {
        // The message is copied before g_clear_error frees it.
        std::string message = error ? error->message : "no reason given";
        g_clear_error(&error);
        return "GLib could not launch the entry: " + message;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return "the launched program could not be waited for";
    }
    // Death by a signal counts as a failure too. The number reported is the raw wait status, so on
    // Linux an exit code of 1 shows as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the launched program ended with wait status " + std::to_string(status);
    }
    return std::nullopt;
}

std::optional<fs::path> themeIconFile(const fs::path& iconThemes, const std::string& name, int size)
{
    GtkIconTheme* theme = gtk_icon_theme_new();
    const std::string own = iconThemes.string();
    // GTK expects a null-terminated list. The tested folder stands first, so its icon is found
    // before one of the same name in the system's themes.
    const char* path[] = {own.c_str(), "/usr/share/icons", nullptr};
    gtk_icon_theme_set_search_path(theme, path);
    gtk_icon_theme_set_theme_name(theme, "hicolor");
    std::optional<fs::path> found;
    // The lookup returns a placeholder picture for an unknown name, so has_icon must be asked
    // first to tell that the icon is missing.
    if (gtk_icon_theme_has_icon(theme, name.c_str())) {
        GtkIconPaintable* icon =
            gtk_icon_theme_lookup_icon(theme, name.c_str(), nullptr, size, 1, GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0));
        // The file and its path are owned by the caller and released here; an icon that comes from
        // no file gives null and leaves found empty.
        if (GFile* file = gtk_icon_paintable_get_file(icon)) {
            if (char* filePath = g_file_get_path(file)) {
                found = filePath;
                g_free(filePath);
            }
            g_object_unref(file);
        }
        g_object_unref(icon);
    }
    g_object_unref(theme);
    return found;
}
