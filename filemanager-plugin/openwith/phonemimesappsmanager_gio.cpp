// PhoneMimesAppsManager: default and recommended applications through GIO's application registry.
// GIO's headers come first: Qt's "signals" macro breaks them.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "phonemimesappsmanager.h"

#include <QDebug>
#include <QFile>

#include <memory>

namespace {

// Gives up one reference instead of destroying the object, since GIO may hold others. unique_ptr
// skips its deleter for a null pointer, so a lookup that found nothing needs no special case.
struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GAppInfo, GObjectUnref>;

// For lists that GIO hands over whole: both the nodes and one reference per element are the
// caller's to release. An empty GList is a null pointer, for which the deleter does not run.
struct AppInfoListFree
{
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using AppInfoList = std::unique_ptr<GList, AppInfoListFree>;

AppInfo defaultAppFor(const QString& mimeType)
{
    // FALSE also accepts applications that take only local files, not URIs. The temporary byte
    // array lives until the end of the full expression, so its pointer stays valid throughout the
    // call.
    return AppInfo(g_app_info_get_default_for_type(mimeType.toLocal8Bit().constData(), FALSE));
}

// The path of the desktop entry that GIO finds for an application id; "" when none.
QString desktopFileOfId(const char* id)
{
    std::unique_ptr<GDesktopAppInfo, GObjectUnref> entry(g_desktop_app_info_new(id));
    if (!entry) {
        return QString();
    }
    // The string belongs to the entry; decodeName copies it before the entry is released on
    // return.
    const char* fileName = g_desktop_app_info_get_filename(entry.get());
    return fileName ? QFile::decodeName(fileName) : QString();
}

QString desktopFileOf(GAppInfo* app)
{
    // GAppInfo is an interface, so the cast below is valid only after this check.
    if (!G_IS_DESKTOP_APP_INFO(app)) {
        return QString();
    }
    const char* fileName = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
    return fileName ? QFile::decodeName(fileName) : QString();
}

// The first application whose desktop entry is the path, or whose id ends the path.
AppInfo applicationOfDesktopFile(const QString& path)
{
    const AppInfoList all(g_app_info_get_all());
    for (GList* item = all.get(); item; item = item->next) {
        GAppInfo* app = G_APP_INFO(item->data);
        const char* id = g_app_info_get_id(app);
        if (!id) {
            continue;
        }
        // The slash makes the id match a whole file name: "kate.desktop" fits
        // "/usr/share/applications/kate.desktop" but not
        // "/usr/share/applications/org.kate.desktop". This second test also accepts a path whose
        // id GIO resolves to an entry in another folder.
        if (desktopFileOfId(id) == path || path.endsWith(QLatin1Char('/') + QString::fromUtf8(id))) {
            // The list drops its own reference on return, so the result needs one of its own.
            return AppInfo(G_APP_INFO(g_object_ref(app)));
        }
    }
    return AppInfo();
}

bool setDefaultFor(GAppInfo* app, const QString& mimeType)
{
    // GLib requires this to start as null.
    GError* error = nullptr;
    if (g_app_info_set_as_default_for_type(app, mimeType.toLocal8Bit().constData(), &error)) {
        return true;
    }
    qDebug() << "fail to set default app for type:" << QString::fromUtf8(error ? error->message : "");
    g_clear_error(&error);
    return false;
}

} // namespace

QString PhoneMimesAppsManager::getDefaultAppByMimeType(const QMimeType& type)
{
    return getDefaultAppByMimeType(type.name());
}

QString PhoneMimesAppsManager::getDefaultAppByMimeType(const QString& mimeType)
{
    const AppInfo app = defaultAppFor(mimeType);
    return app ? QString::fromUtf8(g_app_info_get_id(app.get())) : QString();
}

bool PhoneMimesAppsManager::setDefautlAppForTypeByGio(const QString& mimeType, const QString& app)
{
    const AppInfo application = applicationOfDesktopFile(app);
    if (!application) {
        qWarning() << "no app found name as:" << app;
        return false;
    }
    // XML goes by two type names, and text/xml is set first: if that fails, application/xml keeps
    // its default, but if the second call fails, text/xml has already changed.
    if (mimeType == QLatin1String("application/xml") && !setDefaultFor(application.get(), QStringLiteral("text/xml"))) {
        return false;
    }
    return setDefaultFor(application.get(), mimeType);
}

QString PhoneMimesAppsManager::getDefaultAppDisplayNameByGio(const QString& mimeType)
{
    const AppInfo app = defaultAppFor(mimeType);
    return app ? QString::fromUtf8(g_app_info_get_display_name(app.get())) : QString();
}

QString PhoneMimesAppsManager::getDefaultAppDisplayNameByMimeType(const QMimeType& type)
{
    return getDefaultAppDisplayNameByGio(type.name());
}

QString PhoneMimesAppsManager::getDefaultAppDesktopFileByMimeType(const QString& mimeType)
{
    const AppInfo app = defaultAppFor(mimeType);
    return app ? desktopFileOf(app.get()) : QString();
}

QStringList PhoneMimesAppsManager::getRecommendedAppsByGio(const QString& mimeType)
{
    QStringList paths;
    const AppInfoList apps(g_app_info_get_recommended_for_type(mimeType.toLocal8Bit().constData()));
    for (GList* item = apps.get(); item; item = item->next) {
        // Applications without a desktop file yield "" and are left out; the rest keep GIO's
        // order.
        const QString path = desktopFileOf(G_APP_INFO(item->data));
        if (!path.isEmpty()) {
            paths.append(path);
        }
    }
    return paths;
}
