/*
 * Turns the maker's raw key entries into the values laid over the template's Info.plist and
 * gathers a message for each entry it refuses. One table, keys, drives the work: check() looks
 * names up in it, then walks its rows and has read() test and convert each given value by the
 * row's Kind. describe() prints the same rows as help, and namesFile() asks for a row's kind. The
 * Checked being built is shared, because read() also writes to it for a certificate file. The rule
 * that ties the two Google Analytics keys together runs last, since it needs the filled
 * dictionary.
 */
#include "Maker/InstallerKeys.h"

#include "Support/AtomicFile.h"
#include "Support/Base64.h"
#include "Support/URL.h"
#include "Support/Utf8.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <variant>

namespace InstallerKeys {

namespace {

// How a value is read, and so what a value must look like.
enum class Kind {
    Name,            // a text shown to the user: not empty, no control characters
    Text,            // any text without control characters
    Token,           // letters, digits, ".", "_" and "-" (it travels unescaped in addresses and texts)
    Identifier,      // a bundle identifier ("com.example.tally"): it names folders
    Version,         // dotted numbers ("1.2.0")
    Boolean,         // true or false, written as the property list's boolean
    Address,         // an http or https address
    PackageAddress,  // an http or https address, written as its base64 text (given either way)
    BaseAddress,     // an http or https address that others are made from: "/" at its end, no query
    Host,            // a host name or IPv4 address, with ":port" or without
    CertificateFile, // a PEM file of certificates, carried into the bundle
};

// Absent and empty differ for a Channel alone: absent is a problem, while empty is stored as an
// empty string. Required is refused both ways, Optional is skipped both ways.
enum class Need {
    Optional, // left out when not given (or given empty)
    Required, // must be given, not empty
    Channel,  // must be given: its address, or empty for off
};

// One row of the table. The text in what ends up both in the help and in messages, so it has to
// read well after "NAME: " and inside brackets.
struct Key {
    const char* name;
    Kind kind;
    Need need;
    const char* what; // for a channel, the channel's name
};

// The order of the rows is the order of the help lines and of the problems found while check()
// walks the table. Names must be unique, because findKey() stops at the first match.
constexpr Key keys[] = {
    {"CFBundleName", Kind::Name, Need::Required, "the installer's name, in menus and dialogs"},
    {"CFBundleDisplayName", Kind::Name, Need::Optional, "the window's title; else CFBundleName"},
    {"CFBundleIdentifier", Kind::Identifier, Need::Required, "the installer's identifier; names its folders"},
    {"CFBundleVersion", Kind::Version, Need::Optional, "the installer's build version"},
    {"CFBundleShortVersionString", Kind::Version, Need::Optional, "the installer's version"},
    {"PID", Kind::Token, Need::Required, "the product's identifier at the maker's services"},
    {"GATrackerID", Kind::Token, Need::Channel, "Google Analytics"},
    {"InstallApplicationID", Kind::Identifier, Need::Required, "the product's CFBundleIdentifier"},
    {"InstallApplicationName", Kind::Name, Need::Required, "the product's name"},
    {"InstallApplicationVersion", Kind::Version, Need::Optional,
     "the lowest installed version that counts as installed; else 0.0.0"},
    {"VazVersion", Kind::Token, Need::Optional, "a version the runtime service is told"},
    {"LaunchSceneCode", Kind::Token, Need::Optional, "the scene of the product's launch parameter"},
    {"AllowedDownloadImmediatelyWhenApplicationLaunch", Kind::Boolean, Need::Optional,
     "true: install at once, without the Install button"},
    {"ClipboardKeyword", Kind::Text, Need::Optional, "prefix of a clipboard text handed to the product"},
    {"InstallJumpCode", Kind::Boolean, Need::Optional, "true: open the post-install page"},
    {"DownloadApplicationPackageURL", Kind::PackageAddress, Need::Required,
     "the package's address when the runtime service names none"},
    {"SpareDownloadPackageURL", Kind::PackageAddress, Need::Optional,
     "the package of Arm machines and of systems older than the minimum"},
    {"MinimumSupportSystemVersion", Kind::Version, Need::Optional, "older systems get the spare package"},
    {"CustomerServiceURL", Kind::Address, Need::Optional, "the help page"},
    {"PrivacyPolicyURL", Kind::Address, Need::Optional, "the privacy policy"},
    {"UserAgreementURL", Kind::Address, Need::Optional, "the licence"},
    {"ProductPageURL", Kind::Address, Need::Optional, "the product's web page"},
    {"BannerJumpURL", Kind::Address, Need::Optional, "the promotional page; else ProductPageURL"},
    {"ServiceBaseURL", Kind::BaseAddress, Need::Channel, "the runtime service"},
    {"ReportBaseURL", Kind::BaseAddress, Need::Channel, "the install report"},
    {"SideReportBaseURL", Kind::BaseAddress, Need::Channel, "the side report"},
    {"RedirectBaseURL", Kind::BaseAddress, Need::Optional,
     "the post-install page's address when the runtime service names none"},
    {"GoogleAnalyticsBaseURL", Kind::BaseAddress, Need::Optional, "Google Analytics' address, when GATrackerID is set"},
    {"AnalyticsServerHost", Kind::Host, Need::Channel, "analytics"},
    {"TrustedCAFile", Kind::CertificateFile, Need::Optional,
     "a PEM file of certificate authorities trusted besides the system's"},
};

// Null for an unknown name, else a pointer into the static table, which stays valid. The
// comparison is exact: "pid" does not find PID.
const Key* findKey(const std::string& name)
{
    for (const Key& key : keys) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

bool hasControlCharacter(const std::string& text)
{
    // The bytes are taken as unsigned. As signed char, those of a multi-byte UTF-8 character would
    // be negative and count as below 0x20. Tabs and line breaks are refused too.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Accepts ASCII letters and digits plus the characters in others. Empty text fails, so a caller
// may use front() and back() after this test without one of its own.
bool allOf(const std::string& text, const char* others)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [others](unsigned char c) {
        return std::isalnum(c) || std::string_view(others).find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// "1.2.0" and a lone "7" pass; ".1", "1." and "1..2" fail, so each dot has a digit on both sides.
// The number of parts is not limited.
bool isVersion(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; }) &&
           text.front() != '.' && text.back() != '.' && text.find("..") == std::string::npos;
}

// Parsing alone is not enough: an address with another scheme, such as ftp, or with an empty host
// is refused as well.
bool isHttpAddress(const std::string& text)
{
    auto url = URL::fromString(text);
    return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

// Splits at the first colon: "localhost:8080" gives the name "localhost" and the port "8080". An
// IPv6 address such as "::1" leaves an empty name and is refused.
bool isHost(const std::string& text)
{
    const auto colon = text.find(':');
    // Without a colon, find() gives npos and substr() takes the whole text.
    const std::string name = text.substr(0, colon);
    if (!allOf(name, ".-") || name.front() == '.' || name.front() == '-' || name.find("..") != std::string::npos) {
        return false;
    }
    if (colon == std::string::npos) {
        return true;
    }
    const std::string port = text.substr(colon + 1);
    // At most five digits, all checked, so that stoi() below can neither throw nor overflow: the
    // largest, 99999, fits an int and then fails the range test.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    const int number = std::stoi(port);
    return number >= 1 && number <= 65535;
}

// The value as the Info.plist holds it, or what is wrong with it.
using Reading = std::variant<PlistValue, std::string>;

// Expects a value that is not empty; check() deals with empty ones before the call. The string
// alternative is a complaint without the key's name, which check() puts in front.
Reading read(Kind kind, const std::string& value, Checked& checked)
{
    // Stands before the kinds because their messages quote the value: a line break in it would
    // split a problem that has to stay on one line.
    if (!isValidUtf8(value) || hasControlCharacter(value)) {
        return std::string("holds control characters or is no UTF-8 text");
    }
    const std::string quoted = "\"" + value + "\"";
    switch (kind) {
    case Kind::Name:
    case Kind::Text:
        return PlistValue(value);
    case Kind::Token:
        if (!allOf(value, "._-")) {
            return quoted + " holds more than letters, digits, \".\", \"_\" and \"-\"";
        }
        return PlistValue(value);
    case Kind::Identifier:
        if (!allOf(value, ".-") || value.front() == '.' || value.back() == '.' ||
            value.find("..") != std::string::npos) {
            return quoted + " is no bundle identifier (letters, digits, \"-\", parts joined by \".\")";
        }
        return PlistValue(value);
    case Kind::Version:
        if (!isVersion(value)) {
            return quoted + " is no version (numbers joined by \".\", such as 1.2.0)";
        }
        return PlistValue(value);
    case Kind::Boolean:
        if (value != "true" && value != "false") {
            return quoted + " is no boolean (true or false)";
        }
        return PlistValue(value == "true");
    case Kind::Address:
        if (!isHttpAddress(value)) {
            return quoted + " is no http or https address";
        }
        return PlistValue(value);
    case Kind::PackageAddress: {
        // The installer reads the base64 of an address as the address; plain text is encoded.
        if (isHttpAddress(value)) {
            return PlistValue(base64Encode(value));
        }
        // A value that is base64 already is kept as it stands, once its decoded bytes prove to be
        // such an address. Encoding it again would make the installer decode to base64 text
        // instead of the address.
        auto decoded = base64Decode(value);
        if (decoded && isValidUtf8(*decoded) && isHttpAddress(*decoded)) {
            return PlistValue(value);
        }
        return quoted + " is no http or https address, nor the base64 of one";
    }
    case Kind::BaseAddress: {
        // A query or fragment would swallow the slash added below: "?a=1" would become "?a=1/",
        // with the path still lacking its slash.
        if (!isHttpAddress(value) || value.find_first_of("?#") != std::string::npos) {
            return quoted + " is no http or https address without a query";
        }
        // The services' paths are resolved against it as against a folder.
        return PlistValue(value.ends_with('/') ? value : value + "/");
    }
    case Kind::Host:
        if (!isHost(value)) {
            return quoted + " is no host name or IPv4 address (with \":port\" or without)";
        }
        return PlistValue(value);
    case Kind::CertificateFile: {
        auto text = readWholeFile(value);
        if (!text) {
            return "cannot read " + value;
        }
        if (text->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            return value + " holds no PEM certificate";
        }
        // The maker's path is kept here for the file itself, while the property list gets the
        // fixed name it has inside the bundle; a path on the maker's machine would mean nothing
        // where the installer runs.
        checked.certificateAuthority = value;
        return PlistValue(certificateAuthorityName);
    }
    }
    // Each case above returns, so this is reached only by a Kind that has no case. A new Kind
    // needs one.
    return std::string("cannot be read");
}

// The message for a key that was not given at all, hence without an origin. For a channel it tells
// how to switch it off: "ReportBaseURL: the install report is neither set nor switched off
// (ReportBaseURL= switches it off)".
std::string missing(const Key& key)
{
    const std::string name = key.name;
    if (key.need == Need::Channel) {
        return name + ": " + key.what + " is neither set nor switched off (" + name + "= switches it off)";
    }
    return name + ": must be given (" + key.what + ")";
}

} // namespace

// Works in two passes: the first sorts the entries by name and reports unknown ones, the second
// walks the table, so that keys nobody gave are noticed too. Problems are collected rather than
// stopping at the first, and info holds the values that passed even when there are some.
Checked check(const std::vector<MakerEntry>& entries)
{
    Checked checked;
    // Builds lines such as: CFBundleVersion (--set): "1..2" is no version (...).
    auto problem = [&](const MakerEntry& entry, const std::string& what) {
        checked.problems.push_back(entry.name + " (" + entry.origin + "): " + what);
    };
    // The pointers lead into entries, which outlives the map. Should a name come twice, the later
    // entry takes the place of the earlier one; the readers of the command line and of the
    // configuration file refuse such repeats beforehand.
    std::map<std::string, const MakerEntry*> given;
    for (const auto& entry : entries) {
        // Has a message of its own because it is a real Info.plist key that the table leaves out;
        // the next branch would call it unknown.
        if (entry.name == "CFBundleExecutable") {
            problem(entry, "is the installer's own and cannot be set");
        } else if (findKey(entry.name) == nullptr) {
            problem(entry, "is no setting of the installer (make-installer --help lists them)");
        } else {
            given[entry.name] = &entry;
        }
    }
    for (const Key& key : keys) {
        auto found = given.find(key.name);
        if (found == given.end()) {
            if (key.need != Need::Optional) {
                checked.problems.push_back(missing(key));
            }
            continue;
        }
        const MakerEntry& entry = *found->second;
        // Handled before read(), whose tests would refuse an empty value and so leave no way to
        // switch a channel off.
        if (entry.value.empty()) {
            if (key.need == Need::Required) {
                problem(entry, std::string("must not be empty (") + key.what + ")");
            } else if (key.need == Need::Channel) {
                // The empty string is stored, not skipped, so that it takes the place of whatever
                // the template holds for this channel.
                checked.info[key.name] = ""; // switched off
            }
            continue;
        }
        auto reading = read(key.kind, entry.value, checked);
        if (auto* failure = std::get_if<std::string>(&reading)) {
            problem(entry, *failure);
        } else {
            checked.info[key.name] = std::get<PlistValue>(reading);
        }
    }
    // Google Analytics on needs an address to send to; off, its address means nothing.
    auto tracker = checked.info.find("GATrackerID");
    // A tracker ID that was refused above has no entry in info, so it counts as off here and does
    // not bring a second message about the address.
    const bool analyticsOn =
        tracker != checked.info.end() && tracker->second.string() && !tracker->second.string()->empty();
    if (analyticsOn && !checked.info.contains("GoogleAnalyticsBaseURL") && !given.contains("GoogleAnalyticsBaseURL")) {
        checked.problems.push_back(
            "GoogleAnalyticsBaseURL: must be given when Google Analytics is on (GATrackerID is set; GATrackerID= "
            "switches it off)");
    }
    if (!analyticsOn) {
        // Applies also to an address that passed its own test: with the tracker off it is dropped
        // without a problem being reported.
        checked.info.erase("GoogleAnalyticsBaseURL");
    }
    return checked;
}

// Lets the configuration file's reader resolve such a value against its own folder before check()
// sees it; read() opens the path as given. False for an unknown name, which check() reports later.
bool namesFile(const std::string& key)
{
    const Key* found = findKey(key);
    return found != nullptr && found->kind == Kind::CertificateFile;
}

// Builds the help from the table check() works with, so a new row shows up in both.
std::vector<std::string> describe()
{
    std::vector<std::string> lines;
    for (const Key& key : keys) {
        std::string line = std::string(key.name) + ": ";
        switch (key.need) {
        case Need::Required:
            line += std::string(key.what) + "; must be given";
            break;
        case Need::Channel:
            // The kind picks the wording: GATrackerID is a Token and asks for "its tracking ID",
            // AnalyticsServerHost is a Host and asks for "its host", and the BaseAddress channels
            // ask for "its address".
            line += std::string(key.what) + ": " +
                    (key.kind == Kind::Token  ? "its tracking ID"
                     : key.kind == Kind::Host ? "its host"
                                              : "its address") +
                    ", or empty for off; must be given";
            break;
        case Need::Optional:
            line += key.what;
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace InstallerKeys
