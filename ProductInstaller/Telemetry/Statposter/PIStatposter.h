#pragma once

#include "Support/Bundle.h"
#include "Support/URL.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The install report of this run: 76 named text fields that every stage writes through the
// setters below, turned into one XML document at exit and handed to the upload tool.
// Thread-safe: the setters are called from the main thread and from the installation's
// worker (docs/internals/threads.md).
class PIStatposter {
public:
    using Date = std::chrono::system_clock::time_point;

    // The one report of the process, created on first use from the installer's own bundle and
    // the client identifier.
    static PIStatposter& shared();

    // A report of the given installer bundle and client identifier (the shared one uses the
    // main bundle and the Google Analytics reporter's identifier).
    PIStatposter(const Bundle& bundle, const std::string& clientIdentifier);
    ~PIStatposter();
    PIStatposter(const PIStatposter&) = delete;
    PIStatposter& operator=(const PIStatposter&) = delete;

    // Whether the report is sent at exit; starts true.
    bool isEnabled() const;
    void setEnabled(bool enabled);

    void setLaunchDate(Date date);                      // waestart
    void setTerminateDate(Date date);                   // waeend
    void setCloseDate(Date date);                       // waeclose
    void setStartDownloadDate(Date date);               // downstart
    void setEndDownloadDate(Date date);                 // downend
    void setStartInstallDate(Date date);                // installstart
    void setEndInstallDate(Date date);                  // installend
    void setOpenDate(Date date);                        // prodstarttime
    void setOpenState(long state);                      // prodstartcode: 100 launched, 0 failed
    void setDownloadTimeInterval(double seconds);       // downtime "%.2f"
    void setInstallTimeInterval(double seconds);        // installtime "%.2f"
    void setDownloadState(unsigned long state);         // downstate: 1017, 1014, 1000
    void setInstallState(unsigned long state);          // installstate: 2005, 2003, 2000
    void setProductVersion(const std::string& version); // prodcutver
    void setProductID(const std::string& productID);    // startupproduct
    void setCloseType(unsigned long type);              // closetype
    void setDownloadProgress(long progress);            // downprogress
    void setTryCount(long count);                       // retrytips
    void setPackagesize(const std::string& size);       // packagesize
    void setDirectDownload(bool chosen);                // browserdown
    void setCrash(bool crashed);                        // crash
    void setDownloadURL(const URL& url);                // cdnurllist

    // The typed values last given to the setters (none for a date or address never set).
    struct Values {
        bool directDownload = false;
        bool crash = false;
        std::optional<Date> launchDate, terminateDate, closeDate, startDownloadDate, endDownloadDate, startInstallDate,
            endInstallDate, openDate;
        long openState = 0;
        double downloadTimeInterval = 0;
        double installTimeInterval = 0;
        unsigned long downloadState = 0;
        unsigned long installState = 0;
        unsigned long closeType = 0;
        std::string productVersion, productID, packagesize;
        long downloadProgress = 0;
        long tryCount = 0;
        std::optional<URL> downloadURL;
    };
    Values values() const;

    // Writes one field: every element of that name gets the value as its text; a name the
    // report does not hold yet gets a new element at the end.
    void setXMLELement(const std::string& value, const std::string& key);

    // The current text of a field (empty for an unknown name).
    std::string value(const std::string& key) const;
    // The report as an XML document, UTF-8, not indented.
    std::string xmlData() const;
    // The fields as one JSON object of texts, pretty-printed; the XML text when that fails
    // (which is logged and reported to Google Analytics).
    std::string jsonData() const;

    // A report time: the seconds since 1970 less the local zone's current offset from GMT.
    // The fields hold it truncated, in decimal.
    static double timeInterval(Date date);

    // Posts the report itself to the report endpoint (when the upload tool is missing) and
    // calls the handler on completion, also when nothing was sent because the report is off.
    // A failed upload is logged and reported to Google Analytics.
    void report(std::function<void()> completionHandler);

    // "Temp", else "Temp(1)", "Temp(2)", … in the temporary folder, created; none when that
    // fails.
    static std::optional<std::filesystem::path> createUniqueTempDirectory();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
