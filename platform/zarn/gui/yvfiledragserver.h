// The source side of a file drag: the drop target reports through it the folder it will paste into.
#pragma once

#include <QObject>
#include <QUrl>

namespace Zarn {
namespace Gui {

class YvFileDragServer : public QObject
{
    Q_OBJECT

public:
    explicit YvFileDragServer(QObject* parent = nullptr);

    QUrl targetUrl() const { return m_targetUrl; }
    // Called for the drop target; emits targetUrlChanged when url differs from the last one.
    void setTargetUrl(const QUrl& url);

signals:
    void targetUrlChanged(const QUrl& url);

private:
    QUrl m_targetUrl;
};

} // namespace Gui
} // namespace Zarn
