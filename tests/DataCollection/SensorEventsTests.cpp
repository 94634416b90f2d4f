/*
 * Checks the event name and JSON properties that the sensor functions hand to the analytics
 * tracker, and that events tracked while no sink is set wait for the next one. A TrackedEvents
 * object installs a sink in PIAnalytics that collects events under a mutex, and puts the earlier
 * sink back when it is destroyed. The tests call the sensor functions while such an object lives,
 * then compare a copy of what it collected. The sink is process-wide state, so the lifetimes of
 * these objects decide where an event ends up.
 */
#include "ProductInstaller/DataCollection/PIAnalytics.h"
#include "ProductInstaller/DataCollection/PISensorEvents.h"
#include "ProductInstaller/Platform/HardwareType.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {

struct Tracked {
    std::string event;
    nlohmann::json properties;
};

// Takes the place of the analytics event tracker while it lives.
class TrackedEvents {
public:
    // The sink captures this, so the object must stay at its address until the destructor has
    // taken the sink out again. Waiting events may arrive during the call itself, which works
    // because mutex_ and events_ are already built when the constructor body runs.
    TrackedEvents()
    {
        previous_ = PIAnalytics::setSink([this](const std::string& event, const PIAnalytics::Properties& properties) {
            std::lock_guard lock(mutex_);
            events_.push_back({event, properties});
        });
    }
    ~TrackedEvents() { PIAnalytics::setSink(std::move(previous_)); }

    // Returns a copy made under the lock, so a test can index it freely while the sink may still
    // be adding events.
    std::vector<Tracked> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    PIAnalytics::Sink previous_;
    mutable std::mutex mutex_;
    std::vector<Tracked> events_;
};

TEST(SensorEvents, BuildTheirPropertiesWithTheirTypes)
{
    const URL package = *URL::fromString("http://127.0.0.1:8105/packages/Demo.zip");
    // The key that carries the package address depends on the machine: hardware type 1 gives
    // arm_pkg_url, all others intel_pkg_url. Choosing it here lets the same table hold on both.
    const std::string urlKey = machineHardwareType() == 1 ? "arm_pkg_url" : "intel_pkg_url";
    const std::string address = package.absoluteString();
    // The speed is size over duration cut to a whole number: 1000 bytes in 3.0 seconds give 333. A
    // duration of 0.0 and a failed size of -1 both give 0, so neither a division by zero nor a
    // negative speed reaches the tracker.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* event;
        nlohmann::json properties;
    } cases[] = {
        {"begin download", [&] { sensorTrackForBeginDownload(package, 5242880); }, "downloader_download",
         {{"state", "begin"}, {"pkg_size", "5242880"}, {urlKey, address}}},
        {"finished download", [&] { sensorTrackForEndDownload(package, 1000, 3.0, std::nullopt); }, "downloader_download",
         {{"state", "finish"}, {"pkg_size", 1000}, {urlKey, address}, {"speed", 333}, {"duration", 3.0}}},
        {"download of no duration", [&] { sensorTrackForEndDownload(package, 1000, 0.0, std::nullopt); },
         "downloader_download",
         {{"state", "finish"}, {"pkg_size", 1000}, {urlKey, address}, {"speed", 0}, {"duration", 0.0}}},
        {"failed download",
         [&] { sensorTrackForEndDownload(package, -1, 2.0, PIEventError{-1004, "Could not connect to the server."}); },
         "downloader_download",
         {{"state", "finish"}, {"pkg_size", -1}, {urlKey, address}, {"speed", 0}, {"duration", 2.0},
          {"error_code", -1004}, {"error_msg", "Could not connect to the server."}}},
        {"download with a code", [&] { sensorTrackForEndDownload(package, 1014, "安装失败：压缩包下载失败"); },
         "downloader_download",
         {{"state", "finish"}, {urlKey, address}, {"error_code", 1014}, {"error_msg", "安装失败：压缩包下载失败"}}},
        {"unpacking", [] { sensorTrackForUnarchive(2003, "安装失败：程序包解压失败"); }, "downloader_install",
         {{"state", "unzip"}, {"error_code", 2003}, {"error_msg", "安装失败：程序包解压失败"}}},
        {"copying", [] { sensorTrackForCopy(2003, "安装失败：拷贝应用程序包失败"); }, "downloader_install",
         {{"state", "copy"}, {"error_code", 2003}, {"error_msg", "安装失败：拷贝应用程序包失败"}}},
        {"installed", [] { sensorTrackForEndInstall(4.5, std::nullopt); }, "downloader_install",
         {{"state", "finish"}, {"duration", 4.5}, {"error_code", 0}, {"error_msg", ""}}},
        {"installed with an error", [] { sensorTrackForEndInstall(1.0, PIEventError{17, "File exists"}); },
         "downloader_install", {{"state", "finish"}, {"duration", 1.0}, {"error_code", 17}, {"error_msg", "File exists"}}},
        {"launched", [] { sensorTrackForLaunch(std::nullopt); }, "start_product", {{"state", "finish"}}},
        {"launch failed", [] { sensorTrackForLaunch(PIEventError{5, "Input/output error"}); }, "start_product",
         {{"state", "finish"}, {"error_code", 5}, {"error_msg", "Input/output error"}}},
        {"launch given up", [] { sensorTrackForLaunch(2508, "应用程序启动失败"); }, "start_product",
         {{"state", "finish"}, {"error_code", 2508}, {"error_msg", "应用程序启动失败"}}},
    };
    for (const auto& sensor : cases) {
        // A fresh tracker for each case, so that exactly one event is expected and events[0]
        // belongs to this call.
        TrackedEvents tracked;
        sensor.call();
        auto events = tracked.events();
        ASSERT_EQ(events.size(), 1u) << sensor.name;
        EXPECT_EQ(events[0].event, sensor.event) << sensor.name;
        EXPECT_EQ(events[0].properties, sensor.properties) << sensor.name;
    }
}

// The table above cannot settle this alone, because nlohmann::json compares integers and
// floating-point numbers by value: 333 and 333.0 are equal there. The type checks here tell them
// apart.
TEST(SensorEvents, PackageSizeIsTextWhenBeginningAndANumberWhenFinishing)
{
    TrackedEvents tracked;
    const URL package = *URL::fromString("http://127.0.0.1:8105/packages/Demo.zip");
    sensorTrackForBeginDownload(package, 123);
    sensorTrackForEndDownload(package, 123, 1.0, std::nullopt);
    auto events = tracked.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].properties["pkg_size"].is_string());
    EXPECT_TRUE(events[1].properties["pkg_size"].is_number_integer());
    EXPECT_TRUE(events[1].properties["speed"].is_number_integer());
}

TEST(AnalyticsEvents, EventsTrackedBeforeTheTrackerRunsWaitForItInOrder)
{
    // With no sink set, the two events below have nowhere to go and must be kept.
    auto previous = PIAnalytics::setSink(nullptr);
    PIAnalytics::track("downloader_crash");
    PIAnalytics::track("downloader_pop", {{"pop_name", "downloading"}});
    {
        // The waiting events are handed over by the time the constructor returns, in the order
        // they were tracked. When the scope ends, the destructor puts back the null sink that was
        // set above.
        TrackedEvents tracked;
        auto events = tracked.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].event, "downloader_crash");
        // An event tracked without properties carries JSON null, not an empty object.
        EXPECT_TRUE(events[0].properties.is_null());
        EXPECT_EQ(events[1].properties, (nlohmann::json{{"pop_name", "downloading"}}));
    }
    TrackedEvents again;
    // A second sink gets nothing, which shows that the first handover emptied the queue.
    EXPECT_TRUE(again.events().empty()) << "handed over once";
    PIAnalytics::setSink(std::move(previous));
}

} // namespace
