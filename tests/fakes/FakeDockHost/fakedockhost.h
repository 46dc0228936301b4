// FakeDockHost: a dock host in the test's process: loads a dock plug-in from a folder by its interface id, keeps
// the plug-in's store in a QVariantMap, records the items it is asked to add and remove and shows their widgets
// in a panel.
#pragma once

#include "dock/pluginsiteminterface.h"

#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;

class FakeDockHost : public PluginProxyInterface
{
public:
    // store: the values the plug-in finds at init, as a real dock keeps them across sessions.
    explicit FakeDockHost(const QVariantMap& store = {});
    // Unloads a plug-in still loaded.
    ~FakeDockHost() override;
    FakeDockHost(const FakeDockHost&) = delete;
    FakeDockHost& operator=(const FakeDockHost&) = delete;

    // Loads the first library of folder, in name order, whose metadata names the dock's interface id, and makes
    // its instance; false when none does.
    bool load(const QString& folder);
    // The loaded library's metadata: "IID", "className", "MetaData" (the plug-in's own object); empty before.
    QJsonObject metaData() const;
    // Adopts a plug-in made by the test instead of a loaded one; the host does not own it.
    void adopt(PluginsItemInterface* plugin);
    PluginsItemInterface* plugin() const { return m_plugin; }
    // Hands the plug-in this host.
    void init();
    // Deletes the loaded instance and unloads its library; true when the library was unloaded.
    bool unload();

    // Every add and remove, oldest first, as "addItem <key>" and "removeItem <key>".
    QStringList itemCalls() const { return m_itemCalls; }
    void clearItemCalls() { m_itemCalls.clear(); }
    QVariantMap store() const { return m_store; }
    // The keys of the items shown now, in the order added.
    QStringList shownItems() const { return m_shownItems; }
    // The dock's panel: the shown items' widgets side by side, itemHeight high.
    QWidget* panel() { return &m_panel; }
    void setItemHeight(int height);
    // Called after every add and remove.
    void onItemCall(const std::function<void(const QString& call)>& listener) { m_listener = listener; }

    void addItem(PluginsItemInterface* const itemInter, const QString& itemKey) override;
    void removeItem(PluginsItemInterface* const itemInter, const QString& itemKey) override;
    void storeValue(PluginsItemInterface* const itemInter, const QString& key, const QVariant& value) override;
    QVariant fetchValue(PluginsItemInterface* const itemInter, const QString& key,
                        const QVariant& fallback = QVariant()) override;

private:
    void record(const QString& call);

    QVariantMap m_store;
    std::unique_ptr<QPluginLoader> m_loader;
    PluginsItemInterface* m_plugin = nullptr;
    QStringList m_itemCalls;
    QStringList m_shownItems;
    QWidget m_panel;
    QHBoxLayout* m_panelLayout;
    int m_itemHeight = 40;
    std::function<void(const QString&)> m_listener;
};
