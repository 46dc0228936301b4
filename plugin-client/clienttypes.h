// Registration of the records the plug-ins receive from the daemon.
#pragma once

// Registers TransferResult as a Qt meta type and a D-Bus type; repeating it is harmless.
void registerClientTypes();
