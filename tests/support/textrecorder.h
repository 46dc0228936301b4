// A paint device that keeps the texts painted on it, with their places and pens: what a widget's paint draws.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class QWidget;

struct DrawnText
{
    QString text;
    QPointF baseline; // in the widget's coordinates
    QColor colour;
    qreal width;
};

// The texts that one paint of widget and its children draws, in the order they draw them.
QList<DrawnText> textsPaintedBy(QWidget* widget);
