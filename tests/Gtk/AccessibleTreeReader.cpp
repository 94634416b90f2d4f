// Reads what a program shows assistive technologies, as a screen reader does: through the
// accessibility bus (AT-SPI), from another process. It prints the tree of the application
// with the given process id as JSON, or presses the first button or link with the given name
// through its first action.
//
//   accessible-tree PID
//   accessible-tree PID --press NAME
//
// Exit status 0; 1 when the application or the object is not found, 2 on a bad command line.

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Takes over a string the library allocated: copies it, then frees it. A null text, as a failed
// query gives, becomes an empty string, and g_free accepts null too.
std::string taken(gchar* text)
{
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// Lists the states by the nicks of their enum values. An object without a state set gives an empty
// array, so the key "states" is there for each node.
nlohmann::json statesOf(AtspiAccessible* object)
{
    nlohmann::json states = nlohmann::json::array();
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (set == nullptr)
        return states;
    // The set and the array are released separately further down: freeing the array does not drop
    // the reference to the set.
    GArray* all = atspi_state_set_get_states(set);
    for (guint i = 0; all != nullptr && i < all->len; ++i) {
        auto state = g_array_index(all, AtspiStateType, i);
        // The class reference is given back in the same round. The nick belongs to the class, so
        // it is copied into the JSON before that happens.
        GEnumClass* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
        // A state number the enum type does not know gives null here and is left out.
        if (GEnumValue* value = g_enum_get_value(type, state))
            states.push_back(value->value_nick);
        g_type_class_unref(type);
    }
    if (all != nullptr)
        g_array_free(all, TRUE);
    g_object_unref(set);
    return states;
}

// Builds the JSON of one object and, by calling itself, of all below it. Role, name, description,
// states, interfaces and children are written for each node; "value", "actions" and "text" appear
// just where the object offers that interface, so a missing key means something other than an
// empty one. Errors are not asked for (the null arguments), so one failed query does not end the
// walk.
nlohmann::json nodeOf(AtspiAccessible* object, int depth)
{
    nlohmann::json node;
    node["role"] = taken(atspi_accessible_get_role_name(object, nullptr));
    node["name"] = taken(atspi_accessible_get_name(object, nullptr));
    node["description"] = taken(atspi_accessible_get_description(object, nullptr));
    node["states"] = statesOf(object);
    nlohmann::json interfaces = nlohmann::json::array();
    if (GArray* names = atspi_accessible_get_interfaces(object)) {
        for (guint i = 0; i < names->len; ++i)
            interfaces.push_back(g_array_index(names, gchar*, i));
        // Freeing the array leaves the strings it points to alone, so they are freed one by one
        // first, after the loop above has copied them.
        for (guint i = 0; i < names->len; ++i)
            g_free(g_array_index(names, gchar*, i));
        g_array_free(names, TRUE);
    }
    node["interfaces"] = interfaces;
    if (AtspiValue* value = atspi_accessible_get_value_iface(object)) {
        node["value"] = {{"minimum", atspi_value_get_minimum_value(value, nullptr)},
                         {"maximum", atspi_value_get_maximum_value(value, nullptr)},
                         {"current", atspi_value_get_current_value(value, nullptr)}};
        g_object_unref(value);
    }
    if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
        nlohmann::json actions = nlohmann::json::array();
        // A count of zero or less leaves the list empty.
        const int count = atspi_action_get_n_actions(action, nullptr);
        for (int i = 0; i < count; ++i)
            actions.push_back(taken(atspi_action_get_action_name(action, i, nullptr)));
        node["actions"] = actions;
        g_object_unref(action);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
        const int count = atspi_text_get_character_count(text, nullptr);
        node["text"] = taken(atspi_text_get_text(text, 0, count, nullptr));
        g_object_unref(text);
    }
    nlohmann::json children = nlohmann::json::array();
    // Objects at depth 0 to 63 are asked for their children; one at depth 64 is still printed,
    // with an empty list. This bounds the recursion, should a tree be very deep or lead back into
    // itself.
    const int count = depth < 64 ? atspi_accessible_get_child_count(object, nullptr) : 0;
    for (int i = 0; i < count; ++i) {
        // A child that has gone since the count was taken comes back null and is skipped, so the
        // list can be shorter than the count.
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr)) {
            children.push_back(nodeOf(child, depth + 1));
            g_object_unref(child);
        }
    }
    node["children"] = children;
    return node;
}

// The application with the process id, once it has shown itself on the bus (referenced).
AtspiAccessible* applicationOf(guint pid)
{
    // Looks again about every 100 ms for up to 20 s, as the program may still be starting. The
    // steady clock keeps a change of the system time from moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int count = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < count; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (application == nullptr)
                continue;
            // An application can be on the bus before it has a window. Without the child count the
            // tree might be read while still empty, so such an application is let go and looked
            // for again in the next round.
            if (atspi_accessible_get_process_id(application, nullptr) == pid &&
                atspi_accessible_get_child_count(application, nullptr) > 0) {
                // The desktop is released on this way out as well; the reference to the
                // application passes to the caller.
                g_object_unref(desktop);
                return application;
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

// The first button or link named `name` under the object (referenced), or null.
AtspiAccessible* pressable(AtspiAccessible* object, const std::string& name)
{
    // The object itself is tested before its children, and the children in order, so the match is
    // the first one depth first.
    const AtspiRole role = atspi_accessible_get_role(object, nullptr);
    // The extra reference lets the match outlive the callers above, each of which drops its own
    // reference to the child it went through.
    if ((role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_LINK) &&
        taken(atspi_accessible_get_name(object, nullptr)) == name)
        return static_cast<AtspiAccessible*>(g_object_ref(object));
    const int count = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (child == nullptr)
            continue;
        AtspiAccessible* found = pressable(child, name);
        g_object_unref(child);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Two or four arguments pass, the program's name counted: "PID --press" without a name makes
    // three and ends here.
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--press")) {
        std::fprintf(stderr, "usage: accessible-tree PID [--press NAME]\n");
        return 2;
    }
    const guint pid = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
    if (atspi_init() < 0) {
        std::fprintf(stderr, "accessible-tree: the accessibility bus cannot be reached\n");
        return 1;
    }
    // Both times are in milliseconds: 10 s for a call to be answered, and 20 s of grace for an
    // application that has just started.
    atspi_set_timeout(10000, 20000);
    AtspiAccessible* application = applicationOf(pid);
    if (application == nullptr) {
        std::fprintf(stderr, "accessible-tree: no application with process id %u on the accessibility bus\n", pid);
        return 1;
    }
    int status = 0;
    if (argc == 2) {
        std::printf("%s\n", nodeOf(application, 0).dump(1).c_str());
    } else if (AtspiAccessible* target = pressable(application, argv[3])) {
        AtspiAction* action = atspi_accessible_get_action_iface(target);
        GError* error = nullptr;
        // Without an action interface the call is not made and `error` stays null, which the
        // message below relies on to choose its words.
        const bool pressed = action != nullptr && atspi_action_do_action(action, 0, &error);
        if (!pressed) {
            std::fprintf(stderr, "accessible-tree: %s could not be pressed: %s\n", argv[3],
                         error != nullptr ? error->message : "it has no action");
            status = 1;
        }
        if (error != nullptr)
            g_error_free(error);
        if (action != nullptr)
            g_object_unref(action);
        g_object_unref(target);
    } else {
        std::fprintf(stderr, "accessible-tree: no button or link named %s\n", argv[3]);
        status = 1;
    }
    g_object_unref(application);
    return status;
}
