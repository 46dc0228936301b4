// The desktop's file manager, asked to show a location.
#pragma once

#include <QString>

namespace Zarn {
namespace Widget {

class YvDesktopServices
{
public:
    // Shows path in the file manager: a file selected in its folder, a folder opened; a URL with a scheme
    // (such as "plugin://phone/") goes as it is. Does not wait for the file manager; false when the request
    // could not be sent. On the offscreen platform nothing is sent: the call is recorded for the test hooks.
    static bool showFolder(const QString& path, const QString& startupId = QString());
    // Shows a file or folder selected in its folder. Recorded, with the calling thread, on the offscreen platform.
    static bool showFileItem(const QString& path);
};

} // namespace Widget
} // namespace Zarn
