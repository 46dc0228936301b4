// The phone place of the file manager, which the dock opens from its item, its menu and its prompts.
#pragma once

// Asks the file manager to show "plugin://phone/"; does not wait for it.
void openPhonePlace();
