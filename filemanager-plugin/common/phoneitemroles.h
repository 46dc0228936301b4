// PhoneItemRoles: the item roles that the phone place's models share; the album model alone answers the phone path.
#pragma once

#include <Qt>

struct PhoneItemRoles
{
    enum DataRoles
    {
        SizeTotalRole = Qt::UserRole + 1,
        SizeInUseRole,
        FileSystemRole,
        UsgWidgetRole,
        ICategoryRole,
        OpenUrlRole,
        MountOpenUrlRole,
        ActionVectorRole,
        YvfmRootUrlRole,
        VolumeTagRole,
        IconNameRole,
        SchemeRole,
        ProgressRole,
        SizeRole,
        DiscUUIDRole,
        DiscOpticalRole,
        EditorLengthRole,
        PhoneNameRole,
    };
};
