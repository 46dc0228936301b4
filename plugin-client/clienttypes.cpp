// Registration of the records the plug-ins receive from the daemon.
#include "clienttypes.h"

#include "transferresult.h"

void registerClientTypes()
{
    registerTransferResultType();
}
