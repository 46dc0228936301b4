// The phone place's pictures (":/images/..."), compiled into the library.
#pragma once

// Registers them. It runs when the library is loaded, as a static library's resources are not registered on their
// own; repeating it is harmless.
void registerPhonePlacePictures();
