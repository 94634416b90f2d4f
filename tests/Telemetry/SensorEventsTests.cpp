/*
 * Checks the JSON that the sensorTrackFor functions build, and how PIAnalytics treats events
 * tracked while no sink is set. The first two tests only build events and compare them, so nothing
 * reaches a sink there. The last test goes through PIAnalytics itself: it takes the sink away,
 * tracks two events, then puts a TrackedEvents in and reads what arrived. The sink is shared by
 * the whole process, which is why TrackedEvents keeps the one it replaced and sets it again when
 * destroyed.
 */
#include "ProductInstaller/Telemetry/PIAnalytics.h"
#include "ProductInstaller/Telemetry/PISensorEvents.h"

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
    TrackedEvents()
    {
        // Set in the constructor's body, when mutex_ and events_ already exist, because waiting
        // events may arrive as soon as the sink is set. The lambda holds this, so the object must
        // stay where it is; the mutex member already rules out copying and moving.
        previous_ = PIAnalytics::setSink([this](const std::string& event, const PIAnalytics::Properties& properties) {
            std::lock_guard lock(mutex_);
            events_.push_back({event, properties});
        });
    }
    // Runs before the members are destroyed, so the lambda is replaced while the mutex and the
    // list it uses are still there.
    ~TrackedEvents() { PIAnalytics::setSink(std::move(previous_)); }

    // Returns a copy made under the lock, so a caller can walk it while further events come in.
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
    const std::string address = package.absoluteString();
    // Type 1 puts the address under arm_pkg_url and type 0 under intel_pkg_url; the rows without
    // an address expect the same result for both.
    for (const int hardwareType : {0, 1}) {
        const std::string urlKey = hardwareType == 1 ? "arm_pkg_url" : "intel_pkg_url";
        // Built anew for each hardware type because the expected objects contain urlKey. Speed is
        // expected as a whole number: 1000 bytes in 3.0 seconds give 333, while a duration of 0.0
        // or a size of -1 gives 0.
        const struct {
            const char* name;
            std::function<PIAnalyticsEvent()> make;
            const char* event;
            nlohmann::json properties;
        } cases[] = {
            {"begin download",
             [&] { return sensorTrackForBeginDownload(package, 5242880, hardwareType); },
             "downloader_download",
             {{"state", "begin"}, {"pkg_size", "5242880"}, {urlKey, address}}},
            {"finished download",
             [&] { return sensorTrackForEndDownload(package, 1000, 3.0, std::nullopt, hardwareType); },
             "downloader_download",
             {{"state", "finish"}, {"pkg_size", 1000}, {urlKey, address}, {"speed", 333}, {"duration", 3.0}}},
            {"download of no duration",
             [&] { return sensorTrackForEndDownload(package, 1000, 0.0, std::nullopt, hardwareType); },
             "downloader_download",
             {{"state", "finish"}, {"pkg_size", 1000}, {urlKey, address}, {"speed", 0}, {"duration", 0.0}}},
            {"failed download",
             [&] {
                 return sensorTrackForEndDownload(package, -1, 2.0,
                                                  PIEventError{-1004, "Could not connect to the server."},
                                                  hardwareType);
             },
             "downloader_download",
             {{"state", "finish"},
              {"pkg_size", -1},
              {urlKey, address},
              {"speed", 0},
              {"duration", 2.0},
              {"error_code", -1004},
              {"error_msg", "Could not connect to the server."}}},
            {"download with a code",
             [&] { return sensorTrackForEndDownload(package, 1014, "安装失败：压缩包下载失败", hardwareType); },
             "downloader_download",
             {{"state", "finish"}, {urlKey, address}, {"error_code", 1014}, {"error_msg", "安装失败：压缩包下载失败"}}},
            {"unpacking",
             [] { return sensorTrackForUnarchive(2003, "安装失败：程序包解压失败"); },
             "downloader_install",
             {{"state", "unzip"}, {"error_code", 2003}, {"error_msg", "安装失败：程序包解压失败"}}},
            {"copying",
             [] { return sensorTrackForCopy(2003, "安装失败：拷贝应用程序包失败"); },
             "downloader_install",
             {{"state", "copy"}, {"error_code", 2003}, {"error_msg", "安装失败：拷贝应用程序包失败"}}},
            {"installed",
             [] { return sensorTrackForEndInstall(4.5, std::nullopt); },
             "downloader_install",
             {{"state", "finish"}, {"duration", 4.5}, {"error_code", 0}, {"error_msg", ""}}},
            {"installed with an error",
             [] {
                 return sensorTrackForEndInstall(1.0, PIEventError{17, "File exists"});
             },
             "downloader_install",
             {{"state", "finish"}, {"duration", 1.0}, {"error_code", 17}, {"error_msg", "File exists"}}},
            {"launched", [] { return sensorTrackForLaunch(std::nullopt); }, "start_product", {{"state", "finish"}}},
            {"launch failed",
             [] {
                 return sensorTrackForLaunch(PIEventError{5, "Input/output error"});
             },
             "start_product",
             {{"state", "finish"}, {"error_code", 5}, {"error_msg", "Input/output error"}}},
            {"launch given up",
             [] { return sensorTrackForLaunch(2508, "应用程序启动失败"); },
             "start_product",
             {{"state", "finish"}, {"error_code", 2508}, {"error_msg", "应用程序启动失败"}}},
        };
        for (const auto& sensor : cases) {
            const PIAnalyticsEvent event = sensor.make();
            EXPECT_EQ(event.name, sensor.event) << sensor.name;
            EXPECT_EQ(event.properties, sensor.properties) << sensor.name << " on hardware type " << hardwareType;
        }
    }
}

TEST(SensorEvents, PackageSizeIsTextWhenBeginningAndANumberWhenFinishing)
{
    const URL package = *URL::fromString("http://127.0.0.1:8105/packages/Demo.zip");
    const auto begin = sensorTrackForBeginDownload(package, 123, 0);
    const auto finish = sensorTrackForEndDownload(package, 123, 1.0, std::nullopt, 0);
    // The types are asked for directly because nlohmann's comparison treats 1 and 1.0 as equal, so
    // the table above would not notice an integer turning into a floating-point number.
    EXPECT_TRUE(begin.properties["pkg_size"].is_string());
    EXPECT_TRUE(finish.properties["pkg_size"].is_number_integer());
    EXPECT_TRUE(finish.properties["speed"].is_number_integer());
}

TEST(AnalyticsEvents, EventsTrackedBeforeTheTrackerRunsWaitForItInOrder)
{
    // With no sink set, the two events tracked next have to be kept by PIAnalytics.
    auto previous = PIAnalytics::setSink(nullptr);
    PIAnalytics::track("downloader_crash");
    PIAnalytics::track("downloader_pop", {{"pop_name", "downloading"}});
    {
        // The scope ends this sink's life before the second one is made; its destructor sets the
        // empty sink again.
        TrackedEvents tracked;
        auto events = tracked.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].event, "downloader_crash");
        // An event tracked without properties arrives with JSON null, not with an empty object.
        EXPECT_TRUE(events[0].properties.is_null());
        EXPECT_EQ(events[1].properties, (nlohmann::json{{"pop_name", "downloading"}}));
    }
    TrackedEvents again;
    EXPECT_TRUE(again.events().empty()) << "handed over once";
    PIAnalytics::setSink(std::move(previous));
}

} // namespace
