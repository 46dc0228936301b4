// PairdeskPlugin: translations, the dock's store and the item's widgets.
#include "pairdeskplugin.h"

#include "pairdeskwidget.h"
#include "phoneplace.h"

#include "plugintranslations.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

// Offers the dock a single item and keeps its sort position and its "disabled" flag in the dock's
// store. init has to run before the other item methods, since it stores the proxy they read and
// write through and builds the applet and the tips label they hand out. Both widgets are
// parentless and may be deleted by the host or by the destructor.
const QString kDisabledKey = QStringLiteral("disabled");
constexpr int kDefaultSortKey = 6;

} // namespace

PairdeskPlugin::PairdeskPlugin(QObject* parent) : QObject(parent)
{
    loadPluginTranslations(QStringLiteral("pairdesk"));
}

PairdeskPlugin::~PairdeskPlugin()
{
    // The guarded pointers read null once the host has deleted a widget, and deleting null does
    // nothing.
    delete m_applet.data();
    delete m_tipsLabel.data();
}

const QString PairdeskPlugin::pluginName() const
{
    return QStringLiteral("pairdesk_dock");
}

const QString PairdeskPlugin::pluginDisplayName() const
{
    return QStringLiteral("Pairdesk Dock");
}

void PairdeskPlugin::init(PluginProxyInterface* proxyInter)
{
    // Set first, because pluginIsDisable reads the store through it; the widgets follow before
    // addItem, so they exist when the dock asks for them.
    m_proxyInter = proxyInter;
    m_applet = new PairdeskWidget;
    m_tipsLabel = new QLabel;
    if (!pluginIsDisable()) {
        m_proxyInter->addItem(this, pluginName());
    }
}

QWidget* PairdeskPlugin::itemWidget(const QString&)
{
    return m_applet;
}

QWidget* PairdeskPlugin::itemTipsWidget(const QString&)
{
    m_tipsLabel->setText(tr("Corvane Pairdesk"));
    return m_tipsLabel;
}

QWidget* PairdeskPlugin::itemPopupApplet(const QString&)
{
    return nullptr;
}

const QString PairdeskPlugin::itemCommand(const QString&)
{
    openPhonePlace();
    return QString();
}

QString PairdeskPlugin::sortKeyName(const QString& itemKey)
{
    // For the item "pairdesk_dock" the key is "pos_pairdesk_dock_1".
    return QStringLiteral("pos_%1_%2").arg(itemKey).arg(1);
}

int PairdeskPlugin::itemSortKey(const QString& itemKey)
{
    return m_proxyInter->fetchValue(this, sortKeyName(itemKey), kDefaultSortKey).toInt();
}

void PairdeskPlugin::setSortKey(const QString& itemKey, const int order)
{
    m_proxyInter->storeValue(this, sortKeyName(itemKey), order);
}

bool PairdeskPlugin::pluginIsAllowDisable()
{
    return true;
}

bool PairdeskPlugin::pluginIsDisable()
{
    return m_proxyInter->fetchValue(this, kDisabledKey, false).toBool();
}

void PairdeskPlugin::pluginStateSwitched()
{
    const bool disabled = !pluginIsDisable();
    // Stored before the item is added or removed, so pluginIsDisable already gives the new state
    // during that call.
    m_proxyInter->storeValue(this, kDisabledKey, disabled);
    if (disabled) {
        m_proxyInter->removeItem(this, pluginName());
    } else {
        m_proxyInter->addItem(this, pluginName());
    }
}

void PairdeskPlugin::refreshIcon(const QString& itemKey)
{
    // m_applet is null before init and after the host has deleted the widget.
    if (itemKey == pluginName() && m_applet) {
        m_applet->updateIcon();
    }
}
