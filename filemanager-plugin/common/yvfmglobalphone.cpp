// YvfmGlobalPhone: the clipboard formats and the end of a cut.
#include "yvfmglobalphone.h"

#include <QClipboard>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace {

// Writes file lists to the clipboard and watches what becomes of a cut. setUrlsToClipboard fills
// the data and has rememberCut note the local files and the data object before the clipboard gets
// it. Each later clipboard change reaches onClipboardDataChanged, which compares the previous
// action with the new one and drops the record once other data is there.
const QString kGnomeFormat = QStringLiteral("x-special/gnome-copied-files");
const QString kIconsFormat = QStringLiteral("x-yvfm-copied/file-icons");

Q_GLOBAL_STATIC(YvfmGlobalPhone, globalPhone)

const QMimeData* clipboardData()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

YvfmGlobalPhone::ClipboardAction actionOf(const QMimeData* data)
{
    if (!data) {
        return YvfmGlobalPhone::ActionNone;
    }
    const QByteArray bytes = data->data(kGnomeFormat);
    // Reads up to the first NUL only, as the data may carry a terminator; an absent format gives
    // an empty text and so ActionNone.
    const QString text = QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    if (text.startsWith(QLatin1String("cut"))) {
        return YvfmGlobalPhone::ActionCut;
    }
    if (text.startsWith(QLatin1String("copy"))) {
        return YvfmGlobalPhone::ActionCopy;
    }
    return YvfmGlobalPhone::ActionNone;
}

} // namespace

YvfmGlobalPhone* YvfmGlobalPhone::instance()
{
    return globalPhone();
}

YvfmGlobalPhone::YvfmGlobalPhone()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, &YvfmGlobalPhone::onClipboardDataChanged);
    }
    // Taken at the start, so that the first change has a true previous action to compare with.
    m_action = actionOf(clipboardData());
}

void YvfmGlobalPhone::setUrlsToClipboard(const QList<QUrl>& urls, ClipboardAction action, QMimeData* data)
{
    if (action == ActionNone) {
        return;
    }
    if (!data) {
        data = new QMimeData;
    }
    QByteArray gnome = action == ActionCopy ? QByteArrayLiteral("copy") : QByteArrayLiteral("cut");
    QStringList paths;
    for (const QUrl& url : urls) {
        gnome += '\n' + url.toString().toUtf8();
        if (!url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    data->setText(paths.join(QLatin1Char('\n')));
    data->setData(kGnomeFormat, gnome);
    data->setData(kIconsFormat, QByteArray());
    data->setUrls(urls);

    YvfmGlobalPhone* bridge = instance();
    if (bridge) {
        // Must come before setMimeData, which can report the change at once: the handler knows
        // this cut by its data pointer. A copy passes an empty list and so clears the previous
        // record.
        bridge->rememberCut(action == ActionCut ? urls : QList<QUrl>(), data);
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setMimeData(data, QClipboard::Clipboard);
    } else {
        // With no clipboard to take the data over, it is still ours to free.
        delete data;
    }
}

void YvfmGlobalPhone::rememberCut(const QList<QUrl>& urls, QMimeData* data)
{
    m_cutFiles.clear();
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            m_cutFiles.append(url.toLocalFile());
        }
    }
    m_cutData = m_cutFiles.isEmpty() ? nullptr : data;
}

QList<QUrl> YvfmGlobalPhone::fetchUrlsFromClipboard()
{
    const QMimeData* data = clipboardData();
    return data ? data->urls() : QList<QUrl>();
}

YvfmGlobalPhone::ClipboardAction YvfmGlobalPhone::fetchClipboardAction()
{
    return actionOf(clipboardData());
}

// Another file manager leaves the clipboard empty after pasting a cut; a cut merely replaced by a text or by
// another program's content leaves its files where they were.
void YvfmGlobalPhone::onClipboardDataChanged()
{
    const QMimeData* data = clipboardData();
    const ClipboardAction before = m_action;
    m_action = actionOf(data);
    // The cut just written is still on the clipboard, so its record stays.
    if (m_cutData && data == m_cutData.data()) {
        return;
    }
    const QStringList cutFiles = m_cutFiles;
    m_cutFiles.clear();
    m_cutData = nullptr;
    // Another cut or copy says nothing about a paste, so only a change from cut to none goes on to
    // the file check.
    if (before != ActionCut || m_action != ActionNone) {
        return;
    }
    if (std::any_of(cutFiles.begin(), cutFiles.end(), [](const QString& file) { return !QFileInfo::exists(file); })) {
        qInfo() << "send sig_clipboardDataChanged";
        emit sig_clipboardDataChanged();
    }
}
