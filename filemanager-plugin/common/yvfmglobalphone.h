// YvfmGlobalPhone: the phone place's bridge to the desktop clipboard: puts file lists on it in the forms that file
// managers understand, reads them back, and tells the album pages when a cut they made was pasted elsewhere.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QMimeData;

class YvfmGlobalPhone : public QObject
{
    Q_OBJECT

public:
    enum ClipboardAction
    {
        ActionCut = 0,
        ActionCopy = 1,
        ActionNone = 2,
    };

    // The process's one bridge, made on first use (on the GUI thread); null once the process is ending.
    static YvfmGlobalPhone* instance();

    // Puts urls on the clipboard as a cut or a copy, in data (made when null), which the clipboard takes over.
    // ActionNone leaves the clipboard alone.
    static void setUrlsToClipboard(const QList<QUrl>& urls, ClipboardAction action, QMimeData* data = nullptr);
    static QList<QUrl> fetchUrlsFromClipboard();
    static ClipboardAction fetchClipboardAction();

    YvfmGlobalPhone();

signals:
    // A cut written here left the clipboard for content that is neither a cut nor a copy, and at least one of its
    // local files is gone: it was pasted elsewhere.
    void sig_clipboardDataChanged();

public slots:
    void onClipboardDataChanged();

private:
    void rememberCut(const QList<QUrl>& urls, QMimeData* data);

    ClipboardAction m_action = ActionNone;
    // The local files of the last cut written here while it is on the clipboard, and the data that carries it.
    QStringList m_cutFiles;
    QPointer<QMimeData> m_cutData;
};
