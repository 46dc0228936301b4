// openPhonePlace: the file manager's "My Phone" through the toolkit's desktop services.
#include "phoneplace.h"

#include "zarn/widget/yvdesktopservices.h"

#include <QString>

void openPhonePlace()
{
    Zarn::Widget::YvDesktopServices::showFolder(QStringLiteral("plugin://phone/"), QString());
}
