// CraftedAlbum: an album page whose cache folder holds crafted thumbnails, slow to decode, listed before normal
// ones, and the user scrolling down through it a page at a time, each page painted, to the normal ones at its end.
// Header-only: for the album's test and bench, which link the album.
#pragma once

#include "album/mobilealbumlistview.h"
#include "album/mobilealbumview.h"
#include "iteminfo.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <functional>

class CraftedAlbum
{
public:
    // What a normal thumbnail shows: a colour no icon of a type has.
    static QColor normalColour() { return QColor(0x13, 0x57, 0x9b); }

    // Writes crafted thumbnails (by writeCrafted, each a file of its own) and normal ones into cache, and shows a page
    // of size listing the crafted ones first. written() tells whether every file was written.
    CraftedAlbum(const QString& cache, int crafted, int normal, const std::function<bool(const QString&)>& writeCrafted,
                 const QSize& size = QSize(800, 600))
        : m_crafted(crafted), m_normal(normal)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(normalColour());
        QList<ItemInfo> items;
        m_written = QDir().mkpath(cache);
        for (int i = 0; i < crafted + normal && m_written; ++i) {
            const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            const QString thumbnail = QDir(cache).filePath(name + QStringLiteral(".png"));
            m_written = i < crafted ? writeCrafted(thumbnail) : picture.save(thumbnail, "png");
            items.append(ItemInfo{name, QString(), thumbnail, QStringLiteral("/DCIM/") + name});
        }
        m_page.SetCurrentCachePath(cache);
        m_page.initModel(items);
        m_page.resize(size);
        m_page.show();
    }

    bool written() const { return m_written; }
    MobileAlbumListView* list() const { return m_page.view(); }
    bool laidOut()
    {
        return QTest::qWaitForWindowExposed(&m_page) && list()->visualRect(list()->model()->index(0, 0)).isValid();
    }

    // Scrolls a page further down, or to the top on the first call, and paints the page as the user sees it; true
    // once the end is shown.
    bool scrollPage()
    {
        QScrollBar* bar = list()->verticalScrollBar();
        bar->setValue(m_scrolled ? bar->value() + bar->pageStep() : 0);
        m_scrolled = true;
        list()->viewport()->repaint();
        return bar->value() >= bar->maximum();
    }
    // Scrolls from the top to the end a page at a time.
    void scrollThrough()
    {
        while (!scrollPage()) {
        }
    }

    // The normal rows whose thumbnail is shown.
    int normalShown() const
    {
        int shown = 0;
        for (int row = m_crafted; row < m_crafted + m_normal; ++row) {
            const QIcon icon = list()->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
            const QImage image = icon.pixmap(16, 16).toImage();
            shown += int(!image.isNull() && QColor(image.pixel(8, 8)) == normalColour());
        }
        return shown;
    }

private:
    MobileAlbumView m_page;
    int m_crafted;
    int m_normal;
    bool m_written = false;
    bool m_scrolled = false;
};
