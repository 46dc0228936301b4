// ScreenPlacement: where the phone place puts its top-level windows.
#pragma once

class QWidget;

namespace ScreenPlacement {

// Centres the window on the primary screen's available area.
void moveToScreenCentre(QWidget* window);

} // namespace ScreenPlacement
