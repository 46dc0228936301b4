// ImageRelayWidget: the pop-up of a picture from the phone, with its "View Location" button.
#pragma once

#include "relaybasewidget.h"

#include <QPixmap>

class BackgroundQueue;

class ImageRelayWidget : public RelayBaseWidget
{
    Q_OBJECT

public:
    // Not deleted on close: the owner shows it again for every picture.
    explicit ImageRelayWidget(QWidget* parent = nullptr);

    // Keeps path for "View Location" and shows the picture at 100 x 100, read by the bounded decoder at most 256
    // pixels on its longer edge, or else its large thumbnail made anew. The reading runs on a worker while a plain
    // stand-in is shown; a picture that cannot be shown brings the previous one back. An empty path changes
    // nothing.
    void setImageLabel(const QString& path);

private slots:
    void slot_openFilePathBtn();

private:
    void initUI();
    void pictureRead(quint64 fill, const QImage& picture);

    Zarn::Widget::YvLabel* m_pictureLabel = nullptr;
    Zarn::Widget::YvSuggestButton* m_locationBtn = nullptr;
    QString m_filePath;
    // The reads of the pictures, in the order of the fills; their results go with the window.
    BackgroundQueue* m_reads = nullptr;
    // Counts the fills: only the latest one's picture is shown.
    quint64 m_fills = 0;
    // The last picture shown, which a fill that shows none brings back.
    QPixmap m_shown;
};
