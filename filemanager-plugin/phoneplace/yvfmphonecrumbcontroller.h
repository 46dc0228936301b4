// YvfmPhoneCrumbController: the breadcrumb of the place's URLs: "My Phone", then one crumb per path segment.
#pragma once

#include "qelu_file_manager/yvfmcrumbinterface.h"

class YvfmPhoneCrumbController : public qelu_file_manager::YvfmCrumbInterface
{
    Q_OBJECT

public:
    explicit YvfmPhoneCrumbController(QObject* parent = nullptr);

    bool supportedUrl(YvUrl url) override;
    QList<qelu_file_manager::CrumbData> seprateUrl(const YvUrl& url) override;

    // The place's URL of a phone path.
    static YvUrl fromFile(const QString& path);
};
