// FakeFileManagerHost: loading by interface id, views and their navigation, side-bar drops and pasting a cut.
#include "fakefilemanagerhost.h"

#include "qelu_file_manager/hosthooks.h"
#include "qelu_file_manager/yvfmbaseview.h"
#include "qelu_file_manager/yvfmcrumbinterface.h"
#include "qelu_file_manager/yvfmsidebaritem.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

// Stands in for a file manager around one scheme plug-in. load takes the plug-in's factories and
// side-bar entry, and openView and dropOnSideBar use them, so load must succeed first. Navigation
// requests from views arrive through a handler installed in HostHooks, are logged, and go back to
// the view from the event loop. The host owns the views and the side-bar entry.
FakeFileManagerHost::FakeFileManagerHost()
{
    qelu_file_manager::HostHooks::setCdToHandler([this](qelu_file_manager::YvfmBaseView* view, const YvUrl& url) {
        m_cdTo.append(url.toString());
        // Becomes null when the widget is deleted, which the raw view pointer cannot show.
        QPointer<QWidget> alive = view->widget();
        // Queued, so the view's own call that asked for the navigation returns before setRootUrl
        // runs.
        QTimer::singleShot(0, [this, view, url, alive] {
            // Compares addresses only, so a closed view is not dereferenced. alive covers a new
            // view that happens to reuse the old address.
            const bool open =
                std::any_of(m_views.begin(), m_views.end(), [view](const auto& kept) { return kept.get() == view; });
            if (alive && open) {
                view->setRootUrl(url);
            }
        });
    });
}

FakeFileManagerHost::~FakeFileManagerHost()
{
    // Removed first, because the handler captures this and a view could still ask to navigate
    // while it is being destroyed.
    qelu_file_manager::HostHooks::setCdToHandler({});
    m_views.clear();
    m_sideBarItem.reset();
}

bool FakeFileManagerHost::load(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        auto loader = std::make_unique<QPluginLoader>(dir.absoluteFilePath(name));
        if (loader->metaData().value(QStringLiteral("IID")).toString() != QLatin1String(SchemePluginInterface_iid)) {
            continue;
        }
        auto* plugin = qobject_cast<SchemePluginInterface*>(loader->instance());
        if (!plugin) {
            qWarning("FakeFileManagerHost: %s: %s", qPrintable(name), qPrintable(loader->errorString()));
            continue;
        }
        m_loader = std::move(loader);
        m_plugin = plugin;
        m_viewFactory = plugin->createViewTypeFunc();
        m_handlerFactory = plugin->createSideBarInterfaceTypeFunc();
        m_crumbFactory = plugin->createCrumbCreaterTypeFunc();
        // The host takes ownership of the entry made here.
        m_sideBarItem.reset(plugin->createSideBarItem());
        return true;
    }
    return false;
}

QJsonObject FakeFileManagerHost::metaData() const
{
    return m_loader ? m_loader->metaData() : QJsonObject();
}

QObject* FakeFileManagerHost::instance() const
{
    return m_loader ? m_loader->instance() : nullptr;
}

qelu_file_manager::YvfmBaseView* FakeFileManagerHost::openView(const YvUrl& url)
{
    // The second half of the factory pair creates the view, and m_views owns it from here on.
    m_views.emplace_back(m_viewFactory.second());
    qelu_file_manager::YvfmBaseView* view = m_views.back().get();
    view->widget()->resize(900, 600);
    view->widget()->show();
    view->setRootUrl(url);
    return view;
}

void FakeFileManagerHost::closeView(qelu_file_manager::YvfmBaseView* view)
{
    // Erasing destroys the view; a pointer the host does not hold changes nothing.
    m_views.erase(
        std::remove_if(m_views.begin(), m_views.end(), [view](const auto& kept) { return kept.get() == view; }),
        m_views.end());
}

bool FakeFileManagerHost::dropOnSideBar(const QList<YvUrl>& urls)
{
    return m_plugin->isSideBarItemSupportedDrop() && m_plugin->dropFileToPlugin(urls, m_sideBarItem->url());
}

bool FakeFileManagerHost::pasteCut(const QString& folder)
{
    QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    // The data starts with the operation's name, so a "copy" is refused here.
    if (!data || !data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("cut")) {
        return false;
    }
    bool moved = true;
    for (const QUrl& url : data->urls()) {
        const QString source = url.toLocalFile();
        // rename stands before && so that it runs for each file even after a failure: if the
        // second of three fails, the third is still moved and the result is false.
        moved = QFile::rename(source, QDir(folder).filePath(QFileInfo(source).fileName())) && moved;
    }
    clipboard->clear();
    return moved;
}
