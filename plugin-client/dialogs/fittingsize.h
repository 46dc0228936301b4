// Sizes that still give the windows' texts the room they need.
#pragma once

class QSize;
class QWidget;

// Fixes window at designed, grown where its layout needs more: wider to the layout's smallest width, higher to the
// layout's height at that width (wrapped labels grow by their lines).
void setFixedSizeFitting(QWidget* window, const QSize& designed);

// The width a vertical scroll bar of widget's style takes from what it scrolls.
int scrollBarExtent(const QWidget* widget);
