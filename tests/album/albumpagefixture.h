// The album page under test: a shown page of the album "DCIM" with the items given, the gestures that drive it and
// the calls the fake daemon recorded of it.
#pragma once

#include "album/mobilealbumlistview.h"
#include "album/mobilealbummodel.h"
#include "album/mobilealbumview.h"
#include "common/openingwidget.h"
#include "dbuscontroler.h"
#include "fakedaemon.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

inline quint64 idOf(const QObject* page)
{
    return quint64(reinterpret_cast<quintptr>(page));
}

// The cache folder of the album "DCIM", with a final "/".
inline QString cacheFolder()
{
    return QDir::homePath() + QStringLiteral("/.cache/devuzadodedoduduve/DCIM/");
}

// A phone file of "/DCIM" with its thumbnail in the cache folder.
inline ItemInfo phoneFile(const QString& name)
{
    return ItemInfo{name, QString(), cacheFolder() + name + QStringLiteral(".png"), QStringLiteral("/DCIM/") + name};
}

inline QList<FakeDaemon::Call> callsOf(const QList<FakeDaemon::Call>& calls, const QString& member)
{
    QList<FakeDaemon::Call> selected;
    for (const FakeDaemon::Call& call : calls) {
        if (call.member == member) {
            selected.append(call);
        }
    }
    return selected;
}

inline QVariantList argumentsOf(const QList<FakeDaemon::Call>& calls)
{
    QVariantList arguments;
    for (const FakeDaemon::Call& call : calls) {
        arguments.append(QVariant(call.arguments));
    }
    return arguments;
}

inline QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Drops urls on the page: a drop reaches the widget that took the drag's entry. Whether both were accepted.
inline bool dropUrls(QWidget& page, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &enter);
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
}

// A page of the album "DCIM" with the given items, shown at 800 x 600.
struct ShownPage
{
    MobileAlbumView page;
    explicit ShownPage(const QList<ItemInfo>& items)
    {
        page.SetCurrentCachePath(cacheFolder());
        page.initModel(items);
        page.resize(800, 600);
        page.show();
    }
    quint64 context() const { return idOf(&page); }
    MobileAlbumListView* list() const { return page.view(); }
    QWidget* viewport() const { return list()->viewport(); }
    QModelIndex index(int row) const { return list()->model()->index(row, 0); }
    QPoint centreOf(int row) const { return list()->visualRect(index(row)).center(); }
    QPoint emptyArea() const { return QPoint(viewport()->width() - 20, viewport()->height() - 20); }
    DBUSControler* controler() const { return page.findChild<DBUSControler*>(); }

    void select(const QList<int>& rows) const
    {
        list()->clearSelection();
        for (int row : rows) {
            list()->selectionModel()->select(index(row), QItemSelectionModel::Select);
        }
    }
    // The menu of a right click at pos of the viewport, or null.
    QMenu* menuAt(const QPoint& pos) const
    {
        emit list()->customContextMenuRequested(pos);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // Right-clicks the item of row (selecting rows first) and triggers the entry text.
    bool trigger(int row, const QList<int>& rows, const QString& text) const
    {
        select(rows);
        QMenu* menu = menuAt(centreOf(row));
        QAction* action = menu ? actionNamed(menu, text) : nullptr;
        if (!action || !action->isEnabled()) {
            if (menu) {
                menu->close();
            }
            return false;
        }
        menu->close();
        action->trigger();
        return true;
    }
    // Whether the menu of the last item offers "Save to PC": the page takes new actions.
    bool idle() const
    {
        QMenu* menu = menuAt(centreOf(list()->model()->rowCount() - 1));
        const bool enabled = menu && actionNamed(menu, QStringLiteral("Save to PC"))->isEnabled();
        if (menu) {
            menu->close();
        }
        return enabled;
    }
    OpeningWidget* openingWidget() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* opening = qobject_cast<OpeningWidget*>(widget)) {
                return opening;
            }
        }
        return nullptr;
    }
    // The rename editor that "Rename" opened on row, or null.
    QLineEdit* renameEditor(int row) const
    {
        return trigger(row, {row}, QStringLiteral("Rename")) ? viewport()->findChild<QLineEdit*>() : nullptr;
    }
    // Types a name into the rename editor of row, commits it with Return and gives the list focus again.
    bool typeNewName(int row, const QString& typed) const
    {
        QLineEdit* editor = renameEditor(row);
        if (!editor) {
            return false;
        }
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        gainFocus();
        return true;
    }
    void gainFocus() const
    {
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(list(), &focus);
    }
    // Has the daemon send a transfer result and waits until the page's controller decoded it.
    bool deliver(FakeDaemon& daemon, const QString& code, const QString& info, quint64 toContext, quint8 type = 0) const
    {
        QSignalSpy decoded(controler(), &DBUSControler::sig_downloadOK);
        return daemon.emitTransferResult(type, info, code, 0, 7, 0, toContext) && decoded.wait(5000);
    }
};
