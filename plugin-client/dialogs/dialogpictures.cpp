// registerDialogPictures: Q_INIT_RESOURCE must run from the global namespace.
#include "dialogpictures.h"

#include <QtGlobal>

void registerDialogPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(clientdialogs);
        return true;
    }();
    Q_UNUSED(registered)
}
