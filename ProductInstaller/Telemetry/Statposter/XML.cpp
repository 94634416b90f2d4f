/*
 * Expands the one field list so that each name lands both in its reader and in the ordered key
 * list.
 */
#include "ProductInstaller/Telemetry/Statposter/XML.h"

XML::XML()
{
    allKeys_.reserve(76);
#define PI_REPORT_FIELD_APPEND(name) name##_ = append(#name);
    PI_REPORT_FIELDS(PI_REPORT_FIELD_APPEND)
#undef PI_REPORT_FIELD_APPEND
}

const std::string& XML::append(const char* name)
{
    allKeys_.emplace_back(name);
    return allKeys_.back();
}
