// PhoneListView: hover tracking and the paste key.
#include "phonelistview.h"

#include "phoneuploads.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>

// Turns a paste into a signal: keyPressEvent reads the URLs through clipboardUrls, and
// pasteToPhone reduces them to local paths before emitting.
PhoneListView::PhoneListView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("phone_list_view"));
    setAccessibleName(QStringLiteral("phone_list_view"));
    setMouseTracking(true);
}

void PhoneListView::pasteToPhone(const QList<QUrl>& urls)
{
    emit sigPasteToPhone(PhoneUploads::localPaths(urls));
}

QList<QUrl> PhoneListView::clipboardUrls()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasUrls() ? data->urls() : QList<QUrl>();
}

void PhoneListView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (!event->matches(QKeySequence::Paste)) {
        return;
    }
    const QList<QUrl> urls = clipboardUrls();
    // The test is on the URLs, not on local paths, so a list of remote URLs still emits the
    // signal.
    if (!urls.isEmpty()) {
        pasteToPhone(urls);
    }
}
