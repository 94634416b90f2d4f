/*
 * Reads and changes the simulator's switches by name, from a JSON object or from NAME=VALUE text.
 * A single table ties each outside name to a data member, and the lookup, both setters and the
 * JSON output work from it, so the names read and written stay the same. A change goes to a copy
 * first, the copy is checked as a whole, and it replaces the current values when nothing failed.
 * Errors come back as text, and an empty text means success.
 */
#include "demo/services/SimulatorSwitches.h"

#include <array>
#include <charconv>
#include <limits>
#include <variant>

namespace {

using Member = std::variant<int SimulatorSwitches::*, long long SimulatorSwitches::*, bool SimulatorSwitches::*,
                            std::string SimulatorSwitches::*>;

// Pairs an outside name with a pointer to member. The type held in the variant decides which kind
// of value the switch accepts, so no separate type tag has to be kept in step.
struct Switch {
    const char* name;
    Member member;
};

// The array size has to match the number of rows. Too many rows do not compile, but too few leave
// entries with a null name, which the comparison in findSwitch would then read.
const std::array<Switch, 20> switchTable = {{
    {"runtime_delay_ms", &SimulatorSwitches::runtimeDelayMs},
    {"runtime_status", &SimulatorSwitches::runtimeStatus},
    {"runtime_indented", &SimulatorSwitches::runtimeIndented},
    {"runtime_without_package", &SimulatorSwitches::runtimeWithoutPackage},
    {"runtime_without_install_url", &SimulatorSwitches::runtimeWithoutInstallURL},
    {"runtime_package", &SimulatorSwitches::runtimePackage},
    {"runtime_body", &SimulatorSwitches::runtimeBody},
    {"package_ranges", &SimulatorSwitches::packageRanges},
    {"package_rate_limit", &SimulatorSwitches::packageRateLimit},
    {"package_cut_after", &SimulatorSwitches::packageCutAfter},
    {"package_cut_count", &SimulatorSwitches::packageCutCount},
    {"package_stall_after", &SimulatorSwitches::packageStallAfter},
    {"package_stall_ms", &SimulatorSwitches::packageStallMs},
    {"package_stall_count", &SimulatorSwitches::packageStallCount},
    {"package_short_by", &SimulatorSwitches::packageShortBy},
    {"package_short_count", &SimulatorSwitches::packageShortCount},
    {"package_disposition", &SimulatorSwitches::packageDisposition},
    {"package_not_found", &SimulatorSwitches::packageNotFound},
    {"package_refuse_head", &SimulatorSwitches::packageRefuseHead},
    {"analytics_status", &SimulatorSwitches::analyticsStatus},
}};

// Compares exactly, including case. The pointer returned leads into the constant table, so it
// stays valid for the whole run; null means an unknown name, which both callers turn into an error
// text.
const Switch* findSwitch(std::string_view name)
{
    for (const auto& entry : switchTable) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

template <typename Number> bool parseNumber(std::string_view text, Number& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking the end pointer makes the whole text count: "12x" stops at the x and is refused. An
    // empty text, a leading space or a leading plus sign fails too, and so does a number too large
    // for the type.
    return error == std::errc() && end == text.data() + text.size();
}

// Sets one switch from a JSON value of the matching kind.
std::string setFromJson(SimulatorSwitches& switches, const Switch& entry, const nlohmann::json& value)
{
    // The visitor is compiled once per member type, and Value picks the branch, so each assignment
    // is between matching types.
    return std::visit(
        [&](auto member) -> std::string {
            using Value = std::remove_reference_t<decltype(switches.*member)>;
            if constexpr (std::is_same_v<Value, bool>) {
                if (!value.is_boolean()) {
                    return std::string(entry.name) + " takes true or false";
                }
                switches.*member = value.get<bool>();
            } else if constexpr (std::is_same_v<Value, std::string>) {
                if (!value.is_string()) {
                    return std::string(entry.name) + " takes a text";
                }
                switches.*member = value.get<std::string>();
            } else {
                // True for signed and unsigned integers but not for floating-point values, so 5
                // passes while 5.0 is refused.
                if (!value.is_number_integer()) {
                    return std::string(entry.name) + " takes a whole number";
                }
                // An unsigned number above the signed range would read back negative.
                if (value.is_number_unsigned() &&
                    value.get<unsigned long long>() >
                        static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
                    return std::string(entry.name) + " is out of range";
                }
                auto number = value.get<long long>();
                // Matters for int members: 3000000000 fits in a long long but would wrap to
                // -1294967296 in a 32-bit int.
                if (number < std::numeric_limits<Value>::min() || number > std::numeric_limits<Value>::max()) {
                    return std::string(entry.name) + " is out of range";
                }
                switches.*member = static_cast<Value>(number);
            }
            return {};
        },
        entry.member);
}

// Sets one switch from the text of a command-line assignment.
std::string setFromText(SimulatorSwitches& switches, const Switch& entry, std::string_view text)
{
    return std::visit(
        [&](auto member) -> std::string {
            using Value = std::remove_reference_t<decltype(switches.*member)>;
            if constexpr (std::is_same_v<Value, bool>) {
                if (text == "true" || text == "yes" || text == "1") {
                    switches.*member = true;
                } else if (text == "false" || text == "no" || text == "0") {
                    switches.*member = false;
                } else {
                    return std::string(entry.name) + " takes true or false";
                }
            } else if constexpr (std::is_same_v<Value, std::string>) {
                // Any text is taken here, even an empty one, as in "runtime_body="; limits on
                // particular texts are left to validate().
                switches.*member = std::string(text);
            } else {
                // Parsing straight into the member's own type lets from_chars do the range check,
                // so no second comparison is needed as in setFromJson.
                Value number{};
                if (!parseNumber(text, number)) {
                    return std::string(entry.name) + " takes a whole number";
                }
                switches.*member = number;
            }
            return {};
        },
        entry.member);
}

} // namespace

// Uses the same names and value kinds that apply() accepts, so the object can be handed back to
// it.
nlohmann::json SimulatorSwitches::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& entry : switchTable) {
        std::visit([&](auto member) { object[entry.name] = this->*member; }, entry.member);
    }
    return object;
}

// All or nothing: {"runtime_status": 404, "package_cut_count": -1} is refused for the second
// entry, and runtime_status keeps its old value as well. Switches that are not named stay as they
// are.
std::string SimulatorSwitches::apply(const nlohmann::json& changes)
{
    if (!changes.is_object()) {
        return "the switches are a JSON object";
    }
    SimulatorSwitches changed = *this;
    for (const auto& [name, value] : changes.items()) {
        const Switch* entry = findSwitch(name);
        if (entry == nullptr) {
            return "no switch named " + name;
        }
        if (auto error = setFromJson(changed, *entry, value); !error.empty()) {
            return error;
        }
    }
    // Runs once after all entries are set, so the result does not depend on the order in which
    // they were applied.
    if (auto error = changed.validate(); !error.empty()) {
        return error;
    }
    *this = std::move(changed);
    return {};
}

std::string SimulatorSwitches::applyAssignment(std::string_view assignment)
{
    // Splits at the first equals sign, so the value may contain more of them: "runtime_body=a=b"
    // sets the text "a=b".
    auto equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        return "a switch is set as NAME=VALUE";
    }
    const std::string name(assignment.substr(0, equals));
    const Switch* entry = findSwitch(name);
    if (entry == nullptr) {
        return "no switch named " + name;
    }
    SimulatorSwitches changed = *this;
    if (auto error = setFromText(changed, *entry, assignment.substr(equals + 1)); !error.empty()) {
        return error;
    }
    if (auto error = changed.validate(); !error.empty()) {
        return error;
    }
    *this = std::move(changed);
    return {};
}

// Returns the message for the first rule broken. It looks at the values alone and changes nothing,
// which lets both apply functions run it on their copy before taking it over.
std::string SimulatorSwitches::validate() const
{
    if (runtimeDelayMs < 0) {
        return "runtime_delay_ms cannot be negative";
    }
    if (runtimeStatus < 200 || runtimeStatus > 599) {
        return "runtime_status is a status from 200 to 599";
    }
    if (analyticsStatus < 200 || analyticsStatus > 599) {
        return "analytics_status is a status from 200 to 599";
    }
    // Requires a bare file name: an empty text, "a/b", ".." and ".hidden" are all refused.
    if (runtimePackage.empty() || runtimePackage.find('/') != std::string::npos || runtimePackage.starts_with('.')) {
        return "runtime_package is the name of a file in the packages folder";
    }
    if (packageRateLimit < 0) {
        return "package_rate_limit cannot be negative";
    }
    // -1 is the one negative value allowed, as it stands for never; 0 is an ordinary byte count.
    if (packageCutAfter < -1) {
        return "package_cut_after is a number of bytes, or -1 for never";
    }
    if (packageCutCount < 0) {
        return "package_cut_count cannot be negative";
    }
    if (packageStallAfter < -1) {
        return "package_stall_after is a number of bytes, or -1 for never";
    }
    if (packageStallMs < 0 || packageStallCount < 0 || packageShortBy < 0 || packageShortCount < 0) {
        return "package_stall_ms, package_stall_count, package_short_by and package_short_count cannot be negative";
    }
    return {};
}
