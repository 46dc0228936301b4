// registerPhonePlacePictures: Q_INIT_RESOURCE must run from the global namespace.
#include "phoneplacepictures.h"

#include <QtGlobal>

void registerPhonePlacePictures()
{
    Q_INIT_RESOURCE(filemanager);
}

// Named in the library's link options, so that every program or plug-in that links the library keeps this file and
// has the pictures before its first window.
extern "C" const bool pairdeskPhonePlacePicturesRegistered = (registerPhonePlacePictures(), true);
