// FakeDockHost: plug-in loading by interface id, the store and the panel of shown items.
#include "fakedockhost.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonValue>

// Plays the dock for one plug-in, which comes from load or adopt and receives this host through
// init. The plug-in then calls back into addItem, removeItem, storeValue and fetchValue, which
// update the panel, the list of shown keys and the store. Item calls also pass through record to
// the listener. init needs a plug-in to be present.
FakeDockHost::FakeDockHost(const QVariantMap& store) : m_store(store), m_panelLayout(new QHBoxLayout(&m_panel))
{
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panel.setWindowTitle(QStringLiteral("fake dock"));
    setItemHeight(m_itemHeight);
}

FakeDockHost::~FakeDockHost()
{
    unload();
}

bool FakeDockHost::load(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        auto loader = std::make_unique<QPluginLoader>(dir.absoluteFilePath(name));
        // Metadata is read without loading the library, so code of unrelated libraries does not
        // run.
        if (loader->metaData().value(QStringLiteral("IID")).toString() != QLatin1String(PluginsItemInterface_iid)) {
            continue;
        }
        auto* plugin = qobject_cast<PluginsItemInterface*>(loader->instance());
        if (!plugin) {
            qWarning("FakeDockHost: %s: %s", qPrintable(name), qPrintable(loader->errorString()));
            continue;
        }
        m_loader = std::move(loader);
        m_plugin = plugin;
        return true;
    }
    return false;
}

QJsonObject FakeDockHost::metaData() const
{
    return m_loader ? m_loader->metaData() : QJsonObject();
}

void FakeDockHost::adopt(PluginsItemInterface* plugin)
{
    // m_loader stays empty, so unload returns false and leaves an adopted plug-in alone.
    m_plugin = plugin;
}

void FakeDockHost::init()
{
    m_plugin->init(this);
}

bool FakeDockHost::unload()
{
    if (!m_loader) {
        return false;
    }
    // The plug-in deletes what it made of its items; the panel drops them with it.
    delete m_loader->instance();
    m_plugin = nullptr;
    // Cleared directly, since removeItem would ask the deleted plug-in for its widgets.
    m_shownItems.clear();
    const bool unloaded = m_loader->unload();
    m_loader.reset();
    return unloaded;
}

void FakeDockHost::setItemHeight(int height)
{
    m_itemHeight = height;
    m_panel.setFixedHeight(height);
}

void FakeDockHost::addItem(PluginsItemInterface* const itemInter, const QString& itemKey)
{
    // A repeated key is recorded again but shown once: adding "a" twice gives two item calls and
    // one shown item.
    if (!m_shownItems.contains(itemKey)) {
        m_shownItems.append(itemKey);
        if (QWidget* widget = itemInter->itemWidget(itemKey)) {
            widget->setFixedHeight(m_itemHeight);
            widget->setMinimumWidth(m_itemHeight);
            m_panelLayout->addWidget(widget);
            widget->show();
        }
    }
    record(QStringLiteral("addItem ") + itemKey);
}

void FakeDockHost::removeItem(PluginsItemInterface* const itemInter, const QString& itemKey)
{
    if (m_shownItems.removeOne(itemKey)) {
        if (QWidget* widget = itemInter->itemWidget(itemKey)) {
            m_panelLayout->removeWidget(widget);
            widget->hide();
            // removeWidget leaves the panel as parent; detaching keeps the panel from deleting the
            // plug-in's widget.
            widget->setParent(nullptr);
        }
    }
    record(QStringLiteral("removeItem ") + itemKey);
}

void FakeDockHost::storeValue(PluginsItemInterface* const, const QString& key, const QVariant& value)
{
    m_store.insert(key, value);
}

QVariant FakeDockHost::fetchValue(PluginsItemInterface* const, const QString& key, const QVariant& fallback)
{
    return m_store.value(key, fallback);
}

void FakeDockHost::record(const QString& call)
{
    // Appended first, so a listener that reads itemCalls() finds this call in it.
    m_itemCalls.append(call);
    if (m_listener) {
        m_listener(call);
    }
}
