// BoundedPicture: a picture that may come from a phone or a peer, read by the bounded decoder within the plug-ins'
// bound. Blocking: only ever on a worker.
#pragma once

#include "scaledpicture.h"

class QIODevice;
class QString;

namespace BoundedPicture {

// readScaledPicture with ClientSettings::pictureDecodeBytes.
ScaledPicture read(const QString& path, int edge);
ScaledPicture read(QIODevice& device, int edge);

} // namespace BoundedPicture
