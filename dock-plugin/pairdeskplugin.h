// PairdeskPlugin: the object the dock loads from pairdesk_dock: one item, the tray applet, with its tips, click
// command, sort position and on/off switch kept in the dock's store.
#pragma once

#include "dock/pluginsiteminterface.h"

#include <QObject>
#include <QPointer>

class PairdeskWidget;
class QLabel;

class PairdeskPlugin : public QObject, public PluginsItemInterface
{
    Q_OBJECT
    Q_INTERFACES(PluginsItemInterface)
    Q_PLUGIN_METADATA(IID "com.vorlen.dock.PluginsItemInterface" FILE "pairdesk_dock.json")

public:
    // Loads the translations of the application name "pairdesk"; the host's own name stays as it was.
    explicit PairdeskPlugin(QObject* parent = nullptr);
    // Deletes the applet and the tips label unless the host did.
    ~PairdeskPlugin() override;

    const QString pluginName() const override;
    const QString pluginDisplayName() const override;
    // Builds the applet, then adds the item unless the store says "disabled".
    void init(PluginProxyInterface* proxyInter) override;
    QWidget* itemWidget(const QString& itemKey) override;
    QWidget* itemTipsWidget(const QString& itemKey) override;
    QWidget* itemPopupApplet(const QString& itemKey) override;
    // Opens the phone place itself and gives the dock nothing to run.
    const QString itemCommand(const QString& itemKey) override;
    int itemSortKey(const QString& itemKey) override;
    void setSortKey(const QString& itemKey, const int order) override;
    bool pluginIsAllowDisable() override;
    bool pluginIsDisable() override;
    // Flips "disabled" and removes or adds the item; the applet goes on running either way.
    void pluginStateSwitched() override;
    void refreshIcon(const QString& itemKey) override;

private:
    static QString sortKeyName(const QString& itemKey);

    PluginProxyInterface* m_proxyInter = nullptr;
    QPointer<PairdeskWidget> m_applet;
    QPointer<QLabel> m_tipsLabel;
};
