// pictureCost: the reader a picture needs and the memory its decoding takes, told from the picture's headers alone.
#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

class QIODevice;

struct PictureCost
{
    // The toolkit's reader for the picture: "png", "jpeg", "gif", "ico" or "bmp".
    QByteArray format;
    // The size to ask the reader for, which it decodes straight into (JPEG); invalid when it decodes whole.
    QSize scaledSize;
    // Every buffer that the reader holds at once while it decodes: the picture, the decoder's own (a progressive
    // JPEG's coefficients, each ICO entry), the copies the reader makes (a GIF's canvas, a converted or turned
    // picture).
    qint64 bytes = 0;
};

// The reader of the picture of device, told from its first bytes without reading past them: one of those above, ""
// for any other content.
QByteArray pictureFormat(QIODevice& device);
// What decoding the picture of device, from its start, takes when it is to fit into edge x edge. Nothing when its
// format is none of those above or its headers cannot be read: what such a picture would take cannot be told.
std::optional<PictureCost> pictureCost(QIODevice& device, int edge);
