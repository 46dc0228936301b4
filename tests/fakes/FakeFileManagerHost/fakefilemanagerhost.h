// FakeFileManagerHost: a host file manager in the test's process: loads a scheme plug-in from a folder by its
// interface id, keeps its factory pairs, its side-bar entry and the views it makes, answers their navigation
// requests, drops files on the side-bar entry and pastes a cut as a file manager does.
#pragma once

#include "qelu_file_manager/schemeplugininterface.h"

#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>

#include <memory>
#include <vector>

class FakeFileManagerHost
{
public:
    FakeFileManagerHost();
    // Deletes the views and the side-bar entry; the library stays loaded, as a host keeps it for its life.
    ~FakeFileManagerHost();
    FakeFileManagerHost(const FakeFileManagerHost&) = delete;
    FakeFileManagerHost& operator=(const FakeFileManagerHost&) = delete;

    // Loads the first library of folder, in name order, whose metadata names the scheme interface id, takes its
    // factories and its side-bar entry; false when none does.
    bool load(const QString& folder);
    QJsonObject metaData() const;
    SchemePluginInterface* plugin() const { return m_plugin; }
    QObject* instance() const;

    SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmBaseView> viewFactory() const { return m_viewFactory; }
    SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmSideBarItemInterface> sideBarHandlerFactory() const
    {
        return m_handlerFactory;
    }
    SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmCrumbInterface> crumbFactory() const
    {
        return m_crumbFactory;
    }
    qelu_file_manager::YvfmSideBarItem* sideBarItem() const { return m_sideBarItem.get(); }

    // A new view from the factory, shown, given url; the host owns it until closeView.
    qelu_file_manager::YvfmBaseView* openView(const YvUrl& url);
    void closeView(qelu_file_manager::YvfmBaseView* view);
    // The URLs the views asked for, oldest first; each is handed back to its view through setRootUrl, queued.
    QStringList cdToRequests() const { return m_cdTo; }

    // A drop of urls on the side-bar entry, when the plug-in takes drops.
    bool dropOnSideBar(const QList<YvUrl>& urls);
    // Pastes the clipboard's cut into folder: moves each local file there, then empties the clipboard. False when
    // the clipboard holds no cut or a file could not be moved.
    static bool pasteCut(const QString& folder);

private:
    std::unique_ptr<QPluginLoader> m_loader;
    SchemePluginInterface* m_plugin = nullptr;
    SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmBaseView> m_viewFactory;
    SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmSideBarItemInterface> m_handlerFactory;
    SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmCrumbInterface> m_crumbFactory;
    std::unique_ptr<qelu_file_manager::YvfmSideBarItem> m_sideBarItem;
    std::vector<std::unique_ptr<qelu_file_manager::YvfmBaseView>> m_views;
    QStringList m_cdTo;
};
