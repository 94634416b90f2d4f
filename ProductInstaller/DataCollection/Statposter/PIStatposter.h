#pragma once

#include "Support/Bundle.h"
#include "Support/URL.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The install report of this run: 76 named text fields that every stage writes through the
// setters below, turned into one XML document at exit and handed to the upload tool.
// Thread-safe: the setters are called from the main thread and from the download library's
// and the unpacking threads.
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

    void setLaunchDate(Date date);         // waestart
    void setTerminateDate(Date date);      // waeend
    void setCloseDate(Date date);          // waeclose
    void setStartDownloadDate(Date date);  // downstart
    void setEndDownloadDate(Date date);    // downend
    void setStartInstallDate(Date date);   // installstart
    void setEndInstallDate(Date date);     // installend
    void setOpenDate(Date date);           // prodstarttime
    void setOpenState(long state);                 // prodstartcode: 100 launched, 0 failed
    void setDownloadTimeInterval(double seconds);  // downtime "%.2f"
    void setInstallTimeInterval(double seconds);   // installtime "%.2f"
    void setDownloadState(unsigned long state);    // downstate: 1017, 1014, 1000
    void setInstallState(unsigned long state);     // installstate: 2005, 2003, 2000
    void setProductVersion(const std::string& version); // prodcutver
    void setProductID(const std::string& productID);    // startupproduct
    void setCloseType(unsigned long type);         // closetype
    void setDownloadProgress(long progress);       // downprogress
    void setTryCount(long count);                  // retrytips
    void setPackagesize(const std::string& size);  // packagesize
    void setDirectDownload(bool chosen);           // browserdown
    void setCrash(bool crashed);                   // crash
    void setDownloadURL(const URL& url);           // cdnurllist

    // The current text of a field (empty for an unknown name).
    std::string value(const std::string& key) const;
    // The report as an XML document, UTF-8, not indented.
    std::string xmlData() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
