// Whether the phone place lays itself out for a Chinese user interface.
#pragma once

// True when the default locale's language is named "Chinese"; some sizes, spacings and pictures depend on it.
bool isChineseUi();
