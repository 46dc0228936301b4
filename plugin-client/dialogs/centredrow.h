// A layout row that centres one widget between two stretches, as the client's dialogs lay out their bodies.
#pragma once

class QHBoxLayout;
class QWidget;

QHBoxLayout* centredRow(QWidget* widget);
