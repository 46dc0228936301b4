// TipWidget: the pop-up note beside the send dialog that points the user to the discovery settings.
#pragma once

#include <QWidget>

class QBoxLayout;

class TipWidget : public QWidget
{
    Q_OBJECT

public:
    // Where the note's arrow points from: down at the link above the dialog, or left at the dialog beside it.
    enum Arrow
    {
        ArrowDown,
        ArrowLeft,
    };

    explicit TipWidget(QWidget* parent = nullptr);

    // The side form is the one of a device pixel ratio above 1 until this is called.
    void setArrow(Arrow arrow);
    Arrow arrow() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBoxLayout* m_layout = nullptr;
    Arrow m_arrow = ArrowDown;
};
