// BoundedPicture: the bounded decoder given the plug-ins' setting.
#include "boundedpicture.h"

#include "clientsettings.h"

namespace BoundedPicture {

ScaledPicture read(const QString& path, int edge)
{
    return readScaledPicture(path, edge, ClientSettings::instance().pictureDecodeBytes());
}

ScaledPicture read(QIODevice& device, int edge)
{
    return readScaledPicture(device, edge, ClientSettings::instance().pictureDecodeBytes());
}

} // namespace BoundedPicture
