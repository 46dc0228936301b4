// Crafted pictures written at test time: small files whose readers take far more memory or time than their pixels
// suggest, pictures at the edge of a decode bound, and a normal photo.
//
// API:
//   craftedPictures(bound)    every crafted picture and the pictures of pictureBombsAndPhoto(), each a row name, a
//                             file name, a writer and what a bounded decoder of that bound must do with it;
//   addCraftedPictureRows(b)  those as rows of a Qt Test data function: columns "fileName" (QString), "write"
//                             (std::function<bool(const QString&)>) and "mustShow" (bool);
//   pngWithTextChunks(kb)     a small PNG whose compressed text and profile chunks, before and after its pixels,
//                             inflate to about a thousand times kb kilobytes;
//   jpegWithDecoyFrame()      a grey JPEG of 20000 x 20000 whose comment holds a frame header of 16 x 16 after FF 00;
//   jpegWithScans(n)          a progressive grey JPEG of 4096 x 4096 with n scans that cost time but few bytes;
//   jpegWithSegments(n)       a photo JPEG carrying n comment and n application segments of 64 KB each;
//   icoWithEntries(n)         an ICO whose n directory entries all point at one PNG;
//   svgWithCanvas(w, h, n)    an SVG of w x h with n small rectangles.
#pragma once

#include "picturebombs.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

struct CraftedPicture
{
    const char* row;
    QString fileName;
    std::function<bool(const QString& path)> write;
    // A normal picture within the bound: it must be shown. Any other may be refused or shown scaled.
    bool mustShow;
};

QVector<CraftedPicture> craftedPictures(qint64 bound);
void addCraftedPictureRows(qint64 bound);

QByteArray pngWithTextChunks(int kilobytes);
QByteArray jpegWithDecoyFrame();
QByteArray jpegWithScans(int scans);
QByteArray jpegWithSegments(int segments);
QByteArray icoWithEntries(int entries);
QByteArray svgWithCanvas(int width, int height, int rectangles);
