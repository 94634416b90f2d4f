/*
 * Reads the accessibility tree of the running test process from outside, by starting a separate
 * reader program that is given this process's id. Both the reading and the pressing go through
 * runReader, which keeps the main loop turning until the reader has ended, because the widgets
 * being asked about answer from that same loop. For a reading, the reader's JSON output is then
 * turned into a tree of AccessibleNode values, which the tests search by role and name. Failures
 * come back as an empty result or false, with the reason in the error argument.
 */
#include "tests/Gtk/AccessibleTree.h"

#include "tests/Gtk/MainLoop.h"

#include <gio/gio.h>
#include <glibmm/miscutils.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <unistd.h>

namespace {

// Shared by runReader, which owns it on its stack and polls done, and readerEnded, which gets its
// address as callback data and sets done last.
struct ReaderRun {
    bool done = false;
    std::string out;
    std::string err;
};

void readerEnded(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* run = static_cast<ReaderRun*>(data);
    char* out = nullptr;
    char* err = nullptr;
    GError* error = nullptr;
    // Success here means only that the output was collected; how the reader itself ended is judged
    // later from its exit status. If collecting fails, out stays empty and the message takes the
    // place of the error output.
    if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, &err, &error)) {
        run->out = out != nullptr ? out : "";
        run->err = err != nullptr ? err : "";
    } else {
        run->err = error->message;
        g_error_free(error);
    }
    // The finish call hands over both strings; g_free accepts the null of one that was never set.
    g_free(out);
    g_free(err);
    run->done = true;
}

// Runs the reader with the arguments after the process id; its output, or none.
std::optional<std::string> runReader(const std::vector<std::string>& arguments, std::string& error)
{
    // For a press of "EULA" the command becomes the reader, the process id, "--press" and "EULA".
    std::vector<std::string> command{PI_ACCESSIBLE_TREE_READER, std::to_string(::getpid())};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    for (const std::string& argument : command)
        argv.push_back(argument.c_str());
    // GLib finds the end of the arguments by this null. The other entries point into the strings
    // of command, which must not change until the process is started.
    argv.push_back(nullptr);
    GError* failure = nullptr;
    GSubprocess* reader = g_subprocess_newv(argv.data(),
                                            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                          G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                            &failure);
    if (reader == nullptr) {
        error = failure->message;
        g_error_free(failure);
        return std::nullopt;
    }
    ReaderRun run;
    g_subprocess_communicate_utf8_async(reader, nullptr, nullptr, readerEnded, &run);
    // GTK answers the reader from this main loop; the reader waits up to 20 s for the
    // application to show up, and each of its questions up to 10 s.
    if (!runUntil([&] { return run.done; }, std::chrono::seconds(120))) {
        g_subprocess_force_exit(reader);
        runUntil([&] { return run.done; }, std::chrono::seconds(10));
        g_object_unref(reader);
        error = "the reader did not finish";
        return std::nullopt;
    }
    // The exit status may be asked for only after the process has been waited for; it counts as
    // successful only when it exited normally with status 0.
    g_subprocess_wait(reader, nullptr, nullptr);
    const bool succeeded = g_subprocess_get_successful(reader);
    g_object_unref(reader);
    if (!succeeded) {
        error = run.err.empty() ? "the reader failed" : run.err;
        return std::nullopt;
    }
    return run.out;
}

// Builds a node and, by recursion, its children in the order they were printed. Missing lists and
// strings become empty, but value and text stay unset unless their key is there, so a test can
// tell an object without a value from one whose value is 0.
AccessibleNode nodeOf(const nlohmann::json& json)
{
    AccessibleNode node;
    node.role = json.value("role", "");
    node.name = json.value("name", "");
    node.description = json.value("description", "");
    node.states = json.value("states", std::vector<std::string>{});
    node.interfaces = json.value("interfaces", std::vector<std::string>{});
    node.actions = json.value("actions", std::vector<std::string>{});
    if (json.contains("value")) {
        const nlohmann::json& value = json["value"];
        node.value = AccessibleNode::Value{value.value("minimum", 0.0), value.value("maximum", 0.0),
                                           value.value("current", 0.0)};
    }
    if (json.contains("text"))
        node.text = json["text"].get<std::string>();
    for (const nlohmann::json& child : json.value("children", nlohmann::json::array()))
        node.children.push_back(nodeOf(child));
    return node;
}

} // namespace

bool AccessibleNode::has(const std::string& interface) const
{
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

// Visits the node itself before its children, and each child's whole subtree before the next
// child.
void AccessibleNode::forEach(const std::function<void(const AccessibleNode&)>& visit) const
{
    visit(*this);
    for (const AccessibleNode& child : children)
        child.forEach(visit);
}

// Depth first, starting with this node: the first one whose role and name both match exactly, or
// null. The pointer leads into this tree and lasts only as long as the tree does.
const AccessibleNode* AccessibleNode::find(const std::string& wantedRole, const std::string& wantedName) const
{
    if (role == wantedRole && name == wantedName)
        return this;
    for (const AccessibleNode& child : children) {
        if (const AccessibleNode* found = child.find(wantedRole, wantedName))
            return found;
    }
    return nullptr;
}

// Starts with this node too and keeps the order of forEach; the pointers last as long as the tree,
// as with find.
std::vector<const AccessibleNode*> AccessibleNode::all(const std::string& wantedRole) const
{
    std::vector<const AccessibleNode*> found;
    forEach([&](const AccessibleNode& node) {
        if (node.role == wantedRole)
            found.push_back(&node);
    });
    return found;
}

bool accessibilityBusAvailable()
{
    // Only the variable is looked at, no connection is tried; unset and empty count alike as no
    // bus.
    return !Glib::getenv("DBUS_SESSION_BUS_ADDRESS").empty();
}

std::optional<AccessibleNode> readAccessibleTree(std::string& error)
{
    std::optional<std::string> out = runReader({}, error);
    if (!out)
        return std::nullopt;
    // With the last argument false, malformed output gives a discarded value instead of an
    // exception, so it can be reported through error together with what was printed.
    nlohmann::json json = nlohmann::json::parse(*out, nullptr, false);
    if (json.is_discarded()) {
        error = "the reader printed no tree: " + *out;
        return std::nullopt;
    }
    return nodeOf(json);
}

bool pressAccessible(const std::string& name, std::string& error)
{
    // What the reader prints is dropped; only its successful end counts, and error is left as it
    // was in that case.
    return runReader({"--press", name}, error).has_value();
}
