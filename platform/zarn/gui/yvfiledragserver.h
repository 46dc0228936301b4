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
    // Tells the drop target how far the source has come (0 to 100); 100 ends its wait for the files.
    void setProgress(int progress);

signals:
    void targetUrlChanged(const QUrl& url);

private:
    QUrl m_targetUrl;
};

} // namespace Gui
} // namespace Zarn
