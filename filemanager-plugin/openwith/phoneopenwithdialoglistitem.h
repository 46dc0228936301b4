// PhoneOpenWithDialogListItem: one application row of the open-with dialog: tick, icon and name.
#pragma once

#include <QIcon>
#include <QWidget>

// A row widget that keeps its own tick state and shows it, while whoever owns the row decides when
// it changes. The child widgets belong to the row through Qt's parent link.
class QLabel;

namespace Zarn {
namespace Widget {
class YvIconButton;
class YvLabel;
} // namespace Widget
} // namespace Zarn

class PhoneOpenWithDialogListItem : public QWidget
{
    Q_OBJECT

public:
    PhoneOpenWithDialogListItem(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }
    QString text() const;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Kept because each resize renders a new pixmap from it.
    QIcon m_icon;
    Zarn::Widget::YvIconButton* m_tickButton;
    QLabel* m_iconLabel;
    Zarn::Widget::YvLabel* m_textLabel;
    // Changed together with the tick's picture in setChecked.
    bool m_checked = false;
};
