/*
 * Gives every test a simulator of its own, started in SetUp over a temporary folder, and the means
 * to drive it. Requests go out with send, or with answer where a missing response is itself an
 * error; setSwitches changes the running simulator between them, and logged shows what it
 * recorded. Request paths have no leading slash because the base URL ends in one, while logged
 * paths begin with one.
 */
#pragma once

#include "Support/HttpClient.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A services simulator serving from a fresh folder, and plain requests to it through the
// project's HTTP client (libcurl).
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { startSimulator(); }

    // A test that restarts must stop the old simulator first: the new one is built before the
    // assignment destroys it.
    void startSimulator(SimulatorSwitches switches = {})
    {
        SimulatorOptions options;
        options.folder = folder / "services";
        options.switches = switches;
        simulator = std::make_unique<ServicesSimulator>(options);
        ASSERT_EQ(simulator->start(), "");
    }

    // Builds on the current switches, so those not named keep their values.
    void setSwitches(const nlohmann::json& changes)
    {
        auto switches = simulator->switches();
        ASSERT_EQ(switches.apply(changes), "") << changes.dump();
        simulator->setSwitches(switches);
    }

    HttpResult send(const std::string& method, const std::string& path,
                    std::vector<std::pair<std::string, std::string>> headers = {},
                    std::optional<std::string> body = std::nullopt)
    {
        HttpRequest request;
        request.method = method;
        request.url = simulator->baseURL() + path;
        request.headers = std::move(headers);
        request.body = std::move(body);
        request.idleTimeoutSeconds = 20;
        return performHttpRequest(request);
    }

    // The answer of a request that must get one.
    HttpResponse answer(const std::string& method, const std::string& path,
                        std::vector<std::pair<std::string, std::string>> headers = {},
                        std::optional<std::string> body = std::nullopt)
    {
        auto result = send(method, path, std::move(headers), std::move(body));
        // A failed request is recorded here, and the caller goes on with an empty response.
        EXPECT_TRUE(result.response) << method << " " << path << ": "
                                     << (result.failure ? result.failure->message : std::string());
        return result.response.value_or(HttpResponse{});
    }

    // The log entries of requests to a path.
    std::vector<nlohmann::json> logged(const std::string& path) const
    {
        std::vector<nlohmann::json> found;
        for (const auto& entry : simulator->requests()) {
            if (entry["path"] == path) {
                found.push_back(entry);
            }
        }
        return found;
    }

    // Declared before the simulator, so it is destroyed after it.
    TemporaryDirectory folder;
    std::unique_ptr<ServicesSimulator> simulator;
};
