// Registration of the records the plug-ins exchange with the daemon and between their threads.
#include "clienttypes.h"

#include "transferresult.h"
#include "transmissiondatainfo.h"

void registerClientTypes()
{
    registerTransferResultType();
    qRegisterMetaType<TransmissionDataInfo>("TransmissionDataInfo");
}

// Named in the library's link options, so that every program or plug-in that links the library keeps this
// file and registers the types before its first subscription.
extern "C" const bool pairdeskClientTypesRegistered = (registerClientTypes(), true);
