// The phone place's pictures (":/images/..."), compiled into the library.
#pragma once

// Registers them once; every widget that shows one calls it first, as a static library's resources are not
// registered on their own.
void registerPhonePlacePictures();
