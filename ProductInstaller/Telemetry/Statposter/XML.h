#pragma once

#include <string>
#include <vector>

// The install report's fields, in document order. The names are the report format's own and
// stand as they are, misspellings included. (Kept out of clang-format, which indents each line
// of this list further than the one before.)
// clang-format off
#define PI_REPORT_FIELDS(FIELD)                                                                             \
    FIELD(client_sign) FIELD(product_id) FIELD(waever) FIELD(waeversion) FIELD(prodcutver)                  \
    FIELD(xmlproductver) FIELD(windowsver) FIELD(winver) FIELD(winbits) FIELD(iever) FIELD(channel)         \
    FIELD(waestart) FIELD(waeend) FIELD(packagesize) FIELD(resumedown) FIELD(downstart) FIELD(downend)      \
    FIELD(installstart) FIELD(installend) FIELD(downstatus) FIELD(downstate) FIELD(downcode)                \
    FIELD(installstatus) FIELD(installstate) FIELD(installcode) FIELD(prodstarttime) FIELD(prodstartcode)   \
    FIELD(downtime) FIELD(installtime) FIELD(downspeed) FIELD(cdniplist) FIELD(crash) FIELD(crashcode)      \
    FIELD(crashattr) FIELD(crashoffset) FIELD(crashfilename) FIELD(crashsection) FIELD(timezone)            \
    FIELD(firstuiaction) FIELD(seconduiaction) FIELD(thirduiaction) FIELD(installpath) FIELD(preinstalled)  \
    FIELD(installpageopentime) FIELD(installpageopencode) FIELD(selectlang) FIELD(defchannel)               \
    FIELD(browserdown) FIELD(downpackagebits) FIELD(closetype) FIELD(retrytips) FIELD(waeclose)             \
    FIELD(dotnetver) FIELD(dotnetdownstate) FIELD(dotnetdowncode) FIELD(dotnetinstallstate)                 \
    FIELD(dotnetinstallcode) FIELD(downprogress) FIELD(serverxmlmd5) FIELD(downpackagemd5)                  \
    FIELD(waenamepid) FIELD(vaz_tracker) FIELD(downgrogress) FIELD(isjoinexp) FIELD(startupproduct)         \
    FIELD(xmlprodcutver) FIELD(bindtasks) FIELD(binddownfail) FIELD(bindinstallfail) FIELD(binddowntime)    \
    FIELD(bindinstalltime) FIELD(syslcid) FIELD(srceensize) FIELD(platform) FIELD(syslang) FIELD(cdnurllist)
// clang-format on

// The table of the install report's field names: one reader per field, whose value is the
// field's own name (`crash()` is "crash"), and every name in document order.
class XML {
public:
    XML();

#define PI_REPORT_FIELD_READER(name)                                                                                   \
    const std::string& name() const                                                                                    \
    {                                                                                                                  \
        return name##_;                                                                                                \
    }
    PI_REPORT_FIELDS(PI_REPORT_FIELD_READER)
#undef PI_REPORT_FIELD_READER

    const std::vector<std::string>& allKeys() const
    {
        return allKeys_;
    }

private:
    // Adds one name to the end of `allKeys` and returns it.
    const std::string& append(const char* name);

    std::vector<std::string> allKeys_;

#define PI_REPORT_FIELD_MEMBER(name) std::string name##_;
    PI_REPORT_FIELDS(PI_REPORT_FIELD_MEMBER)
#undef PI_REPORT_FIELD_MEMBER
};
