// The interface a dock plug-in implements: its items' widgets, tips, click command, sort position and on/off
// switch. The host finds the plug-in by the interface id below and calls init once with its proxy.
#pragma once

#include "dock/pluginproxyinterface.h"

#include <QString>
#include <QtPlugin>

class QWidget;

namespace Dock {

// How the dock lays out its items.
enum DisplayMode
{
    Fashion = 0,
    Efficient = 1,
};

// The screen edge the dock sits on.
enum Position
{
    Top = 0,
    Right = 1,
    Bottom = 2,
    Left = 3,
};

} // namespace Dock

class PluginsItemInterface
{
public:
    enum PluginType
    {
        Normal,
        Fixed,
    };

    // Whether the plug-in or the host decides the item's size.
    enum PluginSizePolicy
    {
        System = 1 << 0,
        Custom = 1 << 1,
    };

    virtual ~PluginsItemInterface() = default;

    // The fixed name that identifies the plug-in in the host's store.
    virtual const QString pluginName() const = 0;
    virtual const QString pluginDisplayName() const { return QString(); }
    virtual void init(PluginProxyInterface* proxyInter) = 0;
    virtual QWidget* itemWidget(const QString& itemKey) = 0;
    virtual QWidget* itemTipsWidget(const QString&) { return nullptr; }
    virtual QWidget* itemPopupApplet(const QString&) { return nullptr; }
    // A command line the host runs when the item is clicked; empty runs nothing.
    virtual const QString itemCommand(const QString&) { return QString(); }
    // The item's context menu as the host's JSON text; empty for none.
    virtual const QString itemContextMenu(const QString&) { return QString(); }
    virtual void invokedMenuItem(const QString&, const QString&, const bool) {}
    virtual int itemSortKey(const QString&) { return 1; }
    virtual void setSortKey(const QString&, const int) {}
    virtual bool itemAllowContainer(const QString&) { return false; }
    virtual bool itemIsInContainer(const QString&) { return false; }
    virtual void setItemIsInContainer(const QString&, const bool) {}
    virtual bool pluginIsAllowDisable() { return false; }
    virtual bool pluginIsDisable() { return false; }
    // The user flipped the plug-in's switch in the dock's settings.
    virtual void pluginStateSwitched() {}
    virtual void displayModeChanged(const Dock::DisplayMode) {}
    virtual void positionChanged(const Dock::Position) {}
    // The host asks the item to redraw its icon, e.g. after the dock's size changed.
    virtual void refreshIcon(const QString&) {}
    virtual void pluginSettingsChanged() {}
    virtual PluginType type() { return Normal; }
    virtual PluginSizePolicy pluginSizePolicy() const { return System; }
};

#define PluginsItemInterface_iid "com.vorlen.dock.PluginsItemInterface"

Q_DECLARE_INTERFACE(PluginsItemInterface, PluginsItemInterface_iid)
