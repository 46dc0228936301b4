// YvfmPhoneCrumbController: which URLs it serves and their crumbs.
#include "yvfmphonecrumbcontroller.h"

#include <QDebug>

YvfmPhoneCrumbController::YvfmPhoneCrumbController(QObject* parent) : YvfmCrumbInterface(parent) {}

bool YvfmPhoneCrumbController::supportedUrl(YvUrl url)
{
    return url.scheme() == QLatin1String("plugin") && url.host(QUrl::FullyDecoded) == QLatin1String("phone");
}

QList<qelu_file_manager::CrumbData> YvfmPhoneCrumbController::seprateUrl(const YvUrl& url)
{
    QList<qelu_file_manager::CrumbData> crumbs{
        {fromFile(QStringLiteral("/")), tr("My Phone"), QStringLiteral("phone-android"), QStringLiteral("icon")}};
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.contains(QLatin1Char('/'))) {
        // The prefix grows with each segment: "/DCIM/Camera" gives "My Phone" for "/", "DCIM" for
        // "/DCIM" and "Camera" for "/DCIM/Camera". Empty segments are skipped, so a doubled or
        // trailing slash adds no crumb.
        QString prefix;
        for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            prefix += QLatin1Char('/') + segment;
            crumbs.append({fromFile(prefix), segment, QString(), QStringLiteral("icon")});
        }
    }
    for (const qelu_file_manager::CrumbData& crumb : qAsConst(crumbs)) {
        qWarning() << "list url" << crumb.url;
    }
    return crumbs;
}

YvUrl YvfmPhoneCrumbController::fromFile(const QString& path)
{
    YvUrl url;
    url.setScheme(QStringLiteral("plugin"));
    url.setHost(QStringLiteral("phone"), QUrl::DecodedMode);
    url.setPath(path, QUrl::DecodedMode, true);
    return url;
}
