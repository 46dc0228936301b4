// Pictures of a few hundred bytes whose decoding would take gigabytes, and a normal photo, as files.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <functional>

struct PictureFixture
{
    const char* row;
    QString fileName;
    std::function<bool(const QString& path)> write;
    // Far past a bound of 256 MiB; the photo is not.
    bool bomb;
};

// A progressive JPEG of 65500 x 65500, a GIF of one pixel on a 16383 x 16383 screen, an ICO whose directory says
// 16 x 16 holding a PNG of 20000 x 20000, a grey PNG of 20000 x 20000, a 16-bit PNG of 12000 x 12000 and a JPEG
// photo of 4000 x 3000.
QVector<PictureFixture> pictureBombsAndPhoto();

// The table's rows for a Qt Test data function: columns "fileName" (QString), "write" (the writer) and "bomb" (bool).
void addPictureBombRows();

// A GIF of one pixel on a screen of width x height.
QByteArray gifOnScreen(quint16 width, quint16 height);
// An ICO of one entry whose directory says 16 x 16 and that holds entry as it is (a PNG or a bitmap).
QByteArray icoHolding(const QByteArray& entry);

Q_DECLARE_METATYPE(std::function<bool(const QString&)>)
