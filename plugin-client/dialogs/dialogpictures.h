// The pictures that the client's dialogs carry in their resources.
#pragma once

// Registers them once; a static library's resources are not registered by themselves.
void registerDialogPictures();
