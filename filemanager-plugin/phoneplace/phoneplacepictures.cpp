// registerPhonePlacePictures: Q_INIT_RESOURCE must run from the global namespace.
#include "phoneplacepictures.h"

#include <QtGlobal>

void registerPhonePlacePictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(filemanager);
        return true;
    }();
    Q_UNUSED(registered)
}
