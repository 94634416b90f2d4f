#pragma once

#include <string>

// Text escaped for XML character data and attribute values ("&" becomes "&amp;").
std::string escapeXmlText(const std::string& text);
