#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Sets and unsets environment variables (for the code under test and the children it
// starts) and puts the old values back at the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // One variable set to a value, or unset when there is none.
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value)
    {
        if (value) {
            set(name, *value);
        } else {
            unset(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(const std::string& name)
    {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name)
    {
        if (saved_.contains(name)) {
            return;
        }
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved_;
};
