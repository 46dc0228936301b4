// MenuWidget: one row of the applet's right-click menu: icon, text and an optional status dot, highlighted while
// the pointer is over it.
#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;

class MenuWidget : public QWidget
{
    Q_OBJECT

public:
    // text is shown as plain text: a phone's name may hold markup.
    MenuWidget(const QIcon& icon, const QString& text, bool showPoint, QWidget* parent = nullptr);

    QString text() const { return m_text; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHover(bool hover);

    QString m_text;
    QLabel* m_iconLabel;
    QLabel* m_textLabel;
    QLabel* m_pointLabel;
    bool m_hover = false;
};
