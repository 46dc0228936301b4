// The toolkit's dialog: title bar, content area and a row of buttons; exec() returns the clicked button's index.
#pragma once

#include "zarn/widget/yvabstractdialog.h"

#include <QIcon>
#include <QList>

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace Zarn {
namespace Widget {

class YvTitlebar;

class YvDialog : public YvAbstractDialog
{
    Q_OBJECT

public:
    enum ButtonType
    {
        ButtonNormal,
        ButtonWarning,
        ButtonRecommend
    };

    explicit YvDialog(QWidget* parent = nullptr);
    ~YvDialog() override;

    void setIcon(const QIcon& icon);
    void setTitle(const QString& title);
    YvTitlebar* titlebar() const { return m_titlebar; }
    void addContent(QWidget* widget, Qt::Alignment alignment = {});

    // Buttons are numbered left to right; inserting moves the later ones up by one. A default button is the one
    // Enter presses. Each returns the index the button got.
    int addButton(const QString& text, bool isDefault = false, ButtonType type = ButtonNormal);
    int addButton(QAbstractButton* button, bool isDefault = false);
    int insertButton(int index, const QString& text, bool isDefault = false, ButtonType type = ButtonNormal);
    int insertButton(int index, QAbstractButton* button, bool isDefault = false);
    QAbstractButton* getButton(int index) const;
    int buttonCount() const { return m_buttons.size(); }
    // Whether a click ends the dialog (true at construction); buttonClicked goes out either way.
    void setOnButtonClickedClose(bool close);

    // The index of the clicked button; -1 when the dialog was closed or rejected without one, otherwise the
    // result given to done().
    int exec() override;

signals:
    void buttonClicked(int index, const QString& text);

private:
    void onButtonClicked(QAbstractButton* button);

    YvTitlebar* m_titlebar;
    QVBoxLayout* m_contentLayout;
    QHBoxLayout* m_buttonLayout;
    QList<QAbstractButton*> m_buttons;
    bool m_closeOnClick = true;
    int m_clickedIndex = -1;
};

} // namespace Widget
} // namespace Zarn
