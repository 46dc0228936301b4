// The dock host's side of a plug-in: it shows and hides the plug-in's items and keeps its stored values.
#pragma once

#include <QString>
#include <QVariant>

class PluginsItemInterface;

class PluginProxyInterface
{
public:
    virtual ~PluginProxyInterface() = default;

    // Shows the item of itemKey in the dock; the host asks the plug-in for its widgets from then on.
    virtual void addItem(PluginsItemInterface* const itemInter, const QString& itemKey) = 0;
    virtual void removeItem(PluginsItemInterface* const itemInter, const QString& itemKey) = 0;

    // Values the host keeps for the plug-in across sessions.
    virtual void storeValue(PluginsItemInterface* const itemInter, const QString& key, const QVariant& value) = 0;
    virtual QVariant fetchValue(PluginsItemInterface* const itemInter, const QString& key,
                                const QVariant& fallback = QVariant()) = 0;
};
