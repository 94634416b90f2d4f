#pragma once

#include "ProductInstaller/Gtk/WebContent/WeakObject.h"

#include <string>
#include <vector>

// A bridge handler that keeps every request it receives.
struct RequestRecorder {
    WeakObject::Block block()
    {
        return [this](const PIRequestBody& request) { requests.push_back(request); };
    }
    // The session identifier of each request, "(none)" for a request without one.
    std::vector<std::string> sessions() const
    {
        std::vector<std::string> found;
        for (const auto& request : requests) {
            found.push_back(request.sessionID.value_or("(none)"));
        }
        return found;
    }

    std::vector<PIRequestBody> requests;
};
