// The host's interface of a URL-scheme plug-in: the host loads the plug-in by this IID and takes from it the view,
// side-bar and breadcrumb factories of its place.
#pragma once

#include "qelu_file_manager/yvurl.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QtPlugin>

#include <functional>

namespace qelu_file_manager {
class YvfmBaseView;
class YvfmCrumbInterface;
class YvfmSideBarItem;
class YvfmSideBarItemInterface;
} // namespace qelu_file_manager

#define SchemePluginInterface_iid "com.vorlen.filemanager.YvfmFileSchemePluginInterface_iid"

class SchemePluginInterface
{
public:
    // A type key (the class's run-time type name) and a factory that makes a new object of that type.
    template <typename T> using TypeFunc = QPair<QString, std::function<T*()>>;

    virtual ~SchemePluginInterface() = default;

    virtual TypeFunc<qelu_file_manager::YvfmBaseView> createViewTypeFunc() = 0;
    // The host owns the item.
    virtual qelu_file_manager::YvfmSideBarItem* createSideBarItem() = 0;
    virtual TypeFunc<qelu_file_manager::YvfmSideBarItemInterface> createSideBarInterfaceTypeFunc() = 0;
    virtual TypeFunc<qelu_file_manager::YvfmCrumbInterface> createCrumbCreaterTypeFunc() = 0;
    virtual QString pluginName() = 0;
    virtual bool isSideBarItemSupportedDrop() = 0;
    // Files dropped on the plug-in's side-bar item.
    virtual bool dropFileToPlugin(QList<YvUrl> urls, YvUrl target) = 0;
};

Q_DECLARE_INTERFACE(SchemePluginInterface, SchemePluginInterface_iid)
