// readScaledPicture: a picture from outside, decoded within a bound and scaled down.
#pragma once

#include <QImage>

class QIODevice;

struct ScaledPicture
{
    // Null when the picture could not be read.
    QImage image;
    // Decoding would have taken more than the bound: nothing was decoded.
    bool tooLarge = false;
};

// The picture of device, from its start, fitted into edge x edge (never enlarged), its orientation applied. What
// decoding takes (pixels decoded x bytes per pixel of the decoded format) is at most maxDecodedBytes; a format that
// decodes scaled (JPEG) decodes only a part of its pixels, reducing each side by up to eight.
ScaledPicture readScaledPicture(QIODevice& device, int edge, qint64 maxDecodedBytes);
