/*
 * Puts a severity tag in front of each message and hands the joined line to the system log in one
 * write; debug messages are discarded.
 */
#include "Fardel/NELog.h"

#include "Support/Log.h"

#include <string>

namespace fardel::NELog {
namespace {

void tagged(std::string_view tag, std::string_view message)
{
    std::string line(tag);
    line += message;
    SystemLog::write(line);
}

} // namespace

void info(std::string_view message)
{
    tagged("【信息】", message);
}

void warn(std::string_view message)
{
    tagged("【警告】", message);
}

void error(std::string_view message)
{
    tagged("【错误】", message);
}

void debug(std::string_view)
{
}

} // namespace fardel::NELog
