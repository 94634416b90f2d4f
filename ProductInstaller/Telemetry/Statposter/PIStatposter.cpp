/*
 * Keeps the run's install report in memory as named text fields and turns them into XML or JSON
 * text on request. The constructor lays down the fields in document order; after that each typed
 * setter goes through one locked step that stores the typed value and writes its text to both an
 * ordered list and a name map. The XML is built from the list, single lookups and the JSON from
 * the map. Posting takes the XML text as it stands at that moment and hands it to the counted
 * background requests.
 */
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Telemetry/HostLocale.h"
#include "ProductInstaller/Telemetry/Statposter/XML.h"
#include "ProductInstaller/Telemetry/TelemetryRequests.h"
#include "Statpost/Statpost.h"
#include "Support/Log.h"
#include "Support/StandardFolders.h"

#include <libxml/xmlwriter.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::string decimal(long value)
{
    return std::to_string(value);
}

// The cast drops the fraction: with a local zone one hour ahead of GMT, 1700000000.9 becomes
// 1699996400.9 and is written as "1699996400".
std::string reportTime(PIStatposter::Date date)
{
    return decimal(static_cast<long>(PIStatposter::timeInterval(date)));
}

std::string twoDecimals(double value)
{
    // A value too long for the array is cut short by snprintf, not written past its end. Ordinary
    // values get two rounded decimals, so 12.346 reads "12.35".
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The XML text of the report: the declaration, the root element with its two attributes and
// one element per field, not indented.
std::string writeDocument(const std::string& clientSign, const std::string& productID,
                          const std::vector<std::pair<std::string, std::string>>& elements)
{
    // The writer only borrows the buffer, so the buffer is freed last, after its content has been
    // copied into the returned string.
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
    // Gives libxml a view of the string's own bytes without a copy, so the string must stay alive
    // during the call, and its text ends at the first zero byte.
    auto name = [](const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); };
    xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(writer, name("vaz_tracker"));
    xmlTextWriterWriteAttribute(writer, name("client_sign"), name(clientSign));
    xmlTextWriterWriteAttribute(writer, name("product_id"), name(productID));
    for (const auto& [key, value] : elements) {
        xmlTextWriterStartElement(writer, name(key));
        // The writer escapes markup characters itself, so values such as addresses with an
        // ampersand are passed in raw.
        if (!value.empty()) {
            xmlTextWriterWriteString(writer, name(value));
        }
        // A full end tag, so that an empty field reads <name></name>.
        xmlTextWriterFullEndElement(writer);
    }
    xmlTextWriterEndDocument(writer);
    xmlFreeTextWriter(writer); // flushes into the buffer
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return text;
}

} // namespace

// The bundle, identifiers and name table are settled in the constructor and then read without the
// lock. The mutex guards the rest: the switch, both copies of the fields and the typed values.
struct PIStatposter::Impl {
    Bundle bundle;
    std::string clientIdentifier;
    std::string productID;
    XML xml;

    mutable std::mutex mutex;
    // Consulted when the report is about to be posted; the setters go on recording while it is
    // false.
    bool enabled = true;
    // The root element's children in document order, and the map of names to values.
    std::vector<std::pair<std::string, std::string>> elements;
    // Must change together with the element list, or lookups and JSON would disagree with the XML.
    // It is sorted by name, so it cannot supply the document order.
    std::map<std::string, std::string> dict;
    Values values;

    // The caller must hold the mutex, which is not recursive, so this method takes no lock itself.
    // The value comes before the key; both are strings, so swapping them compiles and adds an
    // element named after the value.
    void write(const std::string& value, const std::string& key)
    {
        bool found = false;
        for (auto& [name, text] : elements) {
            if (name == key) {
                text = value;
                found = true;
            }
        }
        if (!found) {
            elements.emplace_back(key, value);
        }
        dict[key] = value;
    }

    // Stores the typed value and writes its field, in one step under the lock.
    template <typename Member, typename Value>
    void set(Member Values::*member, Value value, const std::string& key, const std::string& text)
    {
        std::lock_guard lock(mutex);
        // Moving is harmless to the field: the text was passed as an argument of its own, not
        // derived from the value here.
        values.*member = std::move(value);
        write(text, key);
    }
};

PIStatposter& PIStatposter::shared()
{
    // Never destroyed: other threads (requests' completions) may still write while the process exits.
    static PIStatposter* report = new PIStatposter(Bundle::main(), ClientIdentifier::shared().value());
    return *report;
}

PIStatposter::PIStatposter(const Bundle& bundle, const std::string& clientIdentifier) : impl_(std::make_unique<Impl>())
{
    impl_->bundle = bundle;
    impl_->clientIdentifier = clientIdentifier;
    impl_->productID = productID(bundle).value_or("");
    const XML& xml = impl_->xml;
    // Creates all the fields empty in table order, which fixes the document order: a later write
    // to a known name replaces its text in place. The start values below can therefore come in
    // another order, and fields never set still appear in the report.
    for (const auto& key : xml.allKeys()) {
        setXMLELement("", key);
    }
    const std::string language = localeLanguageCode();
    // The first half of each pair refers to a name held by the table in impl_, which outlives this
    // array; the second half is a string of its own.
    const std::pair<const std::string&, std::string> startValues[] = {
        {xml.waever(), bundleVersion(bundle).value_or("")},
        {xml.waeversion(), bundleShortVersion(bundle).value_or("")},
        {xml.client_sign(), clientIdentifier},
        {xml.product_id(), impl_->productID},
        {xml.winver(), operatingSystemVersionString()},
        {xml.syslang(), language},
        {xml.selectlang(), language},
        {xml.winbits(), "64"},
        {xml.downpackagebits(), "64"},
        {xml.preinstalled(), "0"},
        {xml.retrytips(), "0"},
        {xml.browserdown(), "0"},
        {xml.timezone(), "0"},
        {xml.resumedown(), "0"},
        {xml.crash(), "0"},
        {xml.platform(), "mac"},
        {xml.waestart(), "0"},
        {xml.prodstarttime(), "0"},
        {xml.waeend(), "0"},
        {xml.waeclose(), "0"},
        {xml.downstart(), "0"},
        {xml.downend(), "0"},
        {xml.installstart(), "0"},
        {xml.installend(), "0"},
    };
    for (const auto& [key, value] : startValues) {
        setXMLELement(value, key);
    }
    // These go through the setters so that the typed values start out matching the text; the
    // struct alone would leave both states at 0. The two intervals begin as "0.00". The dates
    // above get only the text "0", and their typed values stay empty.
    setDownloadState(1017);
    setInstallState(2005);
    setInstallTimeInterval(0);
    setDownloadTimeInterval(0);
}

PIStatposter::~PIStatposter() = default;

bool PIStatposter::isEnabled() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->enabled;
}

void PIStatposter::setEnabled(bool enabled)
{
    std::lock_guard lock(impl_->mutex);
    impl_->enabled = enabled;
}

// The typed value keeps the full time point while the field holds whole seconds shifted by the
// zone offset, so the date cannot be read back exactly from the text. The other date setters work
// the same way.
void PIStatposter::setLaunchDate(Date date)
{
    impl_->set(&Values::launchDate, date, impl_->xml.waestart(), reportTime(date));
}
void PIStatposter::setTerminateDate(Date date)
{
    impl_->set(&Values::terminateDate, date, impl_->xml.waeend(), reportTime(date));
}
void PIStatposter::setCloseDate(Date date)
{
    impl_->set(&Values::closeDate, date, impl_->xml.waeclose(), reportTime(date));
}
void PIStatposter::setStartDownloadDate(Date date)
{
    impl_->set(&Values::startDownloadDate, date, impl_->xml.downstart(), reportTime(date));
}
void PIStatposter::setEndDownloadDate(Date date)
{
    impl_->set(&Values::endDownloadDate, date, impl_->xml.downend(), reportTime(date));
}
void PIStatposter::setStartInstallDate(Date date)
{
    impl_->set(&Values::startInstallDate, date, impl_->xml.installstart(), reportTime(date));
}
void PIStatposter::setEndInstallDate(Date date)
{
    impl_->set(&Values::endInstallDate, date, impl_->xml.installend(), reportTime(date));
}
void PIStatposter::setOpenDate(Date date)
{
    impl_->set(&Values::openDate, date, impl_->xml.prodstarttime(), reportTime(date));
}
// Before the first call the typed state is 0, the same as a failed launch, while the field's text
// is still empty; only the text tells the two apart.
void PIStatposter::setOpenState(long state)
{
    impl_->set(&Values::openState, state, impl_->xml.prodstartcode(), decimal(state));
}
void PIStatposter::setDownloadTimeInterval(double seconds)
{
    impl_->set(&Values::downloadTimeInterval, seconds, impl_->xml.downtime(), twoDecimals(seconds));
}
void PIStatposter::setInstallTimeInterval(double seconds)
{
    impl_->set(&Values::installTimeInterval, seconds, impl_->xml.installtime(), twoDecimals(seconds));
}
void PIStatposter::setDownloadState(unsigned long state)
{
    impl_->set(&Values::downloadState, state, impl_->xml.downstate(), decimal(static_cast<long>(state)));
}
void PIStatposter::setInstallState(unsigned long state)
{
    impl_->set(&Values::installState, state, impl_->xml.installstate(), decimal(static_cast<long>(state)));
}
void PIStatposter::setProductVersion(const std::string& version)
{
    impl_->set(&Values::productVersion, version, impl_->xml.prodcutver(), version);
}
// Writes startupproduct, not product_id: that element and the root attribute keep the identifier
// taken from the installer's bundle.
void PIStatposter::setProductID(const std::string& productID)
{
    impl_->set(&Values::productID, productID, impl_->xml.startupproduct(), productID);
}
void PIStatposter::setCloseType(unsigned long type)
{
    impl_->set(&Values::closeType, type, impl_->xml.closetype(), decimal(static_cast<long>(type)));
}
void PIStatposter::setDownloadProgress(long progress)
{
    impl_->set(&Values::downloadProgress, progress, impl_->xml.downprogress(), decimal(progress));
}
void PIStatposter::setTryCount(long count)
{
    impl_->set(&Values::tryCount, count, impl_->xml.retrytips(), decimal(count));
}
void PIStatposter::setPackagesize(const std::string& size)
{
    impl_->set(&Values::packagesize, size, impl_->xml.packagesize(), size);
}
void PIStatposter::setDirectDownload(bool chosen)
{
    impl_->set(&Values::directDownload, chosen, impl_->xml.browserdown(), chosen ? "1" : "0");
}
void PIStatposter::setCrash(bool crashed)
{
    impl_->set(&Values::crash, crashed, impl_->xml.crash(), crashed ? "1" : "0");
}
void PIStatposter::setDownloadURL(const URL& url)
{
    impl_->set(&Values::downloadURL, std::optional<URL>(url), impl_->xml.cdnurllist(), url.absoluteString());
}

// Returns a copy made under the lock, so the values belong to one moment and later setters do not
// change them.
PIStatposter::Values PIStatposter::values() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->values;
}

// Changes the text only; a typed value belonging to the same field keeps what its setter last
// stored.
void PIStatposter::setXMLELement(const std::string& value, const std::string& key)
{
    std::lock_guard lock(impl_->mutex);
    impl_->write(value, key);
}

std::string PIStatposter::value(const std::string& key) const
{
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->dict.find(key);
    return found == impl_->dict.end() ? std::string() : found->second;
}

// Copies the fields under the lock and builds the document after releasing it, so setters on other
// threads do not wait for the XML writer.
std::string PIStatposter::xmlData() const
{
    std::vector<std::pair<std::string, std::string>> elements;
    {
        std::lock_guard lock(impl_->mutex);
        elements = impl_->elements;
    }
    // The root attributes come from the constructor's values, so rewriting the client_sign or
    // product_id field changes the element but not the attribute.
    return writeDocument(impl_->clientIdentifier, impl_->productID, elements);
}

std::string PIStatposter::jsonData() const
{
    nlohmann::json object = nlohmann::json::object();
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [key, value] : impl_->dict) {
            object[key] = value;
        }
    }
    // Filling the object does not check the encoding; dump does, and throws. The lock is already
    // released here, which the fallback needs because xmlData takes the same mutex. Callers must
    // be ready to receive XML instead of JSON.
    try {
        return object.dump(2);
    } catch (const nlohmann::json::exception& error) {
        // A field that holds no UTF-8 text cannot be written as JSON.
        SystemLog::writef("Got an error: %s", error.what());
        PIGoogleReporter::shared().event("Resporter", "Json_Data", std::string(error.what()));
        return xmlData();
    }
}

double PIStatposter::timeInterval(Date date)
{
    using namespace std::chrono;
    const double seconds = duration<double>(date.time_since_epoch()).count();
    // With a zone two hours ahead of GMT, 1700000000 gives 1700000000 - 7200 = 1699992800. The
    // offset is the one in force at the call, not at the given date.
    return seconds - static_cast<double>(localZoneOffsetSeconds());
}

void PIStatposter::report(std::function<void()> completionHandler)
{
    std::optional<HttpRequest> request;
    if (isEnabled()) {
        auto base = reportBaseURL(impl_->bundle);
        request = statpostRequest({xmlData(), impl_->clientIdentifier}, base ? base->absoluteString() : std::string(),
                                  trustedCAFile(impl_->bundle));
    }
    // With no request to send, the handler runs right here on the caller's thread, before report
    // returns; otherwise it runs later on the request's thread.
    if (!request) {
        if (completionHandler) {
            completionHandler();
        }
        return;
    }
    // The callback holds its own copy of the handler and nothing of this object, so the report may
    // be destroyed while the upload is under way. The handler gets no result and cannot tell
    // failure from success.
    TelemetryRequests::start(std::move(*request), [completionHandler](HttpResult result) {
        if (result.failure) {
            SystemLog::writef("ZIV数据收集文件上传失败! %s", result.failure->message.c_str());
            PIGoogleReporter::shared().event("Report_Fail", "ZIV数据收集文件上传失败", result.failure->message);
        }
        if (completionHandler) {
            completionHandler();
        }
    });
}

std::optional<std::filesystem::path> PIStatposter::createUniqueTempDirectory()
{
    const auto temporary = StandardFolders::temporary();
    std::error_code error;
    // A failure here is not acted on at once; it shows up when the folder inside cannot be
    // created.
    std::filesystem::create_directories(temporary, error);
    for (long counter = 0;; ++counter) {
        const auto candidate =
            temporary / (counter == 0 ? std::string("Temp") : "Temp(" + std::to_string(counter) + ")");
        // True only when this call made the folder, so two processes cannot both claim one name.
        // With "Temp" and "Temp(1)" present, the third pass creates "Temp(2)".
        if (std::filesystem::create_directory(candidate, error)) {
            return candidate;
        }
        // Errors other than a taken name, such as a missing permission, would recur for each
        // counter, so the search ends instead of looping forever.
        if (error && error != std::errc::file_exists) {
            return std::nullopt;
        }
        // Something exists under that name already (a folder or a file): the next counter.
    }
}
