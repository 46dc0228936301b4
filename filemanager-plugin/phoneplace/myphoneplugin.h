// MyPhonePlugin: the plug-in object that the host file manager loads; it hands the host the factories and the
// side-bar entry of the place "My Phone" and sends files dropped on that entry to the phone.
#pragma once

#include "qelu_file_manager/schemeplugininterface.h"

#include <QObject>

class MyPhonePlugin : public QObject, public SchemePluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SchemePluginInterface_iid FILE "pairdesk-plugin.json")
    Q_INTERFACES(SchemePluginInterface)

public:
    // Loads the plug-in's translations.
    MyPhonePlugin();

    TypeFunc<qelu_file_manager::YvfmBaseView> createViewTypeFunc() override;
    qelu_file_manager::YvfmSideBarItem* createSideBarItem() override;
    TypeFunc<qelu_file_manager::YvfmSideBarItemInterface> createSideBarInterfaceTypeFunc() override;
    TypeFunc<qelu_file_manager::YvfmCrumbInterface> createCrumbCreaterTypeFunc() override;
    QString pluginName() override;
    bool isSideBarItemSupportedDrop() override;
    bool dropFileToPlugin(QList<YvUrl> urls, YvUrl target) override;
};
