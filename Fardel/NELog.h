#pragma once

#include <string_view>

namespace fardel {

// The library's log lines, tagged by severity; debug lines are dropped.
namespace NELog {

void info(std::string_view message);  // "【信息】…"
void warn(std::string_view message);  // "【警告】…"
void error(std::string_view message); // "【错误】…"
void debug(std::string_view message); // writes nothing

} // namespace NELog

} // namespace fardel
