#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What this test process shows assistive technologies, read back over the accessibility bus
// by a program of its own (tests/Gtk/AccessibleTreeReader.cpp) as a screen reader reads it.
// The main loop runs meanwhile, so that GTK answers the reader's questions.
struct AccessibleNode {
    std::string role; // AT-SPI's role name: "push button", "link", "progress bar", …
    std::string name;
    std::string description;
    std::vector<std::string> states;
    std::vector<std::string> interfaces;
    std::vector<std::string> actions;
    struct Value {
        double minimum = 0, maximum = 0, current = 0;
    };
    std::optional<Value> value;
    std::optional<std::string> text;
    std::vector<AccessibleNode> children;

    bool has(const std::string& interface) const;
    // This node and all below it, depth first.
    void forEach(const std::function<void(const AccessibleNode&)>& visit) const;
    // The first node below (or at) this one with the role and name; null when none.
    const AccessibleNode* find(const std::string& role, const std::string& name) const;
    std::vector<const AccessibleNode*> all(const std::string& role) const;
};

// Whether the accessibility bus can be had (a session bus is there); the tests skip without.
bool accessibilityBusAvailable();
// The tree of this process's application, or none (with the reader's complaint in `error`).
std::optional<AccessibleNode> readAccessibleTree(std::string& error);
// Presses the first button or link of this process with that name through its action, as a
// screen reader's user does; false (with the complaint in `error`) when there is none.
bool pressAccessible(const std::string& name, std::string& error);
