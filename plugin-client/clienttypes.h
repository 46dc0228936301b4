// Registration of the records the plug-ins exchange with the daemon and between their threads.
#pragma once

// Registers TransferResult (Qt meta type and D-Bus type "(ysstti)") and TransmissionDataInfo. It runs when the
// library is loaded; repeating it is harmless.
void registerClientTypes();
