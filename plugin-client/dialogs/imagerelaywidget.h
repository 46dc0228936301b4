// ImageRelayWidget: the pop-up of a picture from the phone, with its "View Location" button.
#pragma once

#include "relaybasewidget.h"

class ImageRelayWidget : public RelayBaseWidget
{
    Q_OBJECT

public:
    // Not deleted on close: the owner shows it again for every picture.
    explicit ImageRelayWidget(QWidget* parent = nullptr);

    // Keeps path for "View Location" and shows the picture at 100 x 100, read at most 256 pixels on its longer
    // edge, or else its large thumbnail made anew. A picture that cannot be shown leaves the previous one; an
    // empty path changes nothing.
    void setImageLabel(const QString& path);

private slots:
    void slot_openFilePathBtn();

private:
    void initUI();

    Zarn::Widget::YvLabel* m_pictureLabel = nullptr;
    Zarn::Widget::YvSuggestButton* m_locationBtn = nullptr;
    QString m_filePath;
};
