// System information of the toolkit: the OS edition name and minor version, from the OS release file.
#pragma once

#include <QLocale>
#include <QString>

namespace Zarn {
namespace Core {

class YvSysInfo
{
public:
    // "EditionName[<locale name>]", else "EditionName[<language>]", else "EditionName"; "" when none is set.
    static QString nexoEditionName(const QLocale& locale = QLocale::system());
    // "MinorVersion"; "" when it is not set.
    static QString minorVersion();
};

} // namespace Core
} // namespace Zarn
