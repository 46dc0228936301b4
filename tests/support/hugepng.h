// Pictures far too large to decode, or just within the bound, for the tests of what refuses them.
#pragma once

#include <QByteArray>
#include <QString>

// The pixels of a PNG: 8-bit RGB, 16-bit RGBA, 1-bit and 8-bit grey, 8-bit indices into a palette of 256 colours.
enum class PngPixels
{
    Rgb8,
    Rgba16,
    Grey1,
    Grey8,
    Palette8,
};

// A PNG chunk of type (four letters) holding data, with its length and checksum.
QByteArray pngChunk(const char* type, const QByteArray& data);

// A PNG of edge x edge pixels, compressed one row at a time so that it never sits whole in memory.
bool writeHugePng(const QString& path, quint32 edge, PngPixels pixels = PngPixels::Rgb8);
