// Log appenders of the toolkit: console and per-application log file.
#pragma once

#include <QString>

namespace Zarn {
namespace Core {

class YvLogManager
{
public:
    // Every Qt log message goes to standard error.
    static void registerConsoleAppender();
    // Every Qt log message is appended to the application's log file.
    static void registerFileAppender();
    // Path of the log file: "<cache folder>/<application name>.log".
    static QString getlogFilePath();
};

} // namespace Core
} // namespace Zarn
