// The thin vertical line between two buttons of a client dialog's button row.
#pragma once

class QHBoxLayout;
class QWidget;

// Adds to row a 3 x 28 line filled with the theme's item-background colour of the current colour group.
void addDialogDivider(QHBoxLayout* row, QWidget* parent);
