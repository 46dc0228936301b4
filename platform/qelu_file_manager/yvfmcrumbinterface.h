// The host's breadcrumb controller of a place: the host picks the controller whose supportedUrl accepts a URL and
// shows the crumbs that seprateUrl makes of it.
#pragma once

#include "qelu_file_manager/yvurl.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace qelu_file_manager {

class CrumbBar;

struct CrumbData
{
    CrumbData(const YvUrl& url, const QString& displayText, const QString& iconName, const QString& iconKey)
        : url(url), displayText(displayText), iconName(iconName), iconKey(iconKey)
    {
    }

    YvUrl url;
    QString displayText;
    QString iconName;
    QString iconKey;
};

class YvfmCrumbInterface : public QObject
{
    Q_OBJECT

public:
    explicit YvfmCrumbInterface(QObject* parent = nullptr);

    virtual void processAction(int action);
    virtual void crumbUrlChangedBehavior(const YvUrl& url);
    CrumbBar* crumbBar() const;
    void setCrumbBar(CrumbBar* bar);
    virtual bool supportedUrl(YvUrl url) = 0;
    virtual QList<CrumbData> seprateUrl(const YvUrl& url) = 0;
    virtual void requestCompletionList(const YvUrl& url);
    virtual void cancelCompletionListTransmission();

signals:
    void completionFound(const QStringList& completions);

private:
    CrumbBar* m_crumbBar = nullptr;
};

} // namespace qelu_file_manager
