// PhoneOpenWithDialog: lets the user choose the application that a phone file is opened with.
#pragma once

#include "basedialog.h"

#include <QMimeType>
#include <QTimer>

#include <functional>
#include <vector>

class PhoneOpenWithDialogListItem;
class QCheckBox;
class QPushButton;
class QScrollArea;

namespace Zarn {
namespace Widget {
class YvCommandLinkButton;
class YvFlowLayout;
} // namespace Widget
} // namespace Zarn

class PhoneOpenWithDialog : public BaseDialog
{
    Q_OBJECT

public:
    // Asks for a file to open with, over parent, and hands it to chosen; nothing when the user cancels.
    using FileChooser = std::function<void(QWidget* parent, const std::function<void(const QString&)>& chosen)>;

    // Lists the applications for the file's type from the process's index, once it is built, a few rows at a
    // time.
    explicit PhoneOpenWithDialog(const QString& path, QWidget* parent = nullptr);
    ~PhoneOpenWithDialog() override;

    // Replaces Qt's open-file dialog of "Add other programs".
    void setFileChooser(FileChooser chooser);

signals:
    // After "Confirm": the path the dialog was made for and the chosen desktop entry.
    void sig_startOpen(QString localPath, QString app);
    // Every row of both lists is shown; emitted once, from the event loop.
    void listsFilled();

public slots:
    // "Confirm": sets the default when asked, closes and emits sig_startOpen; nothing while no row is ticked.
    void openFileByApp();
    // "Add other programs": writes or links the type's custom-open entry for a chosen program or desktop entry.
    void useOtherApplication();

    // A dialog that is deleted on close lets its rows go in steps first (StepwiseRelease).
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initUI();
    void initConnect();
    void initData();
    QWidget* initButtonRow();
    PhoneOpenWithDialogListItem* createItem(const QIcon& icon, const QString& text, const QString& app);
    void showRowsInView();
    void checkItem(PhoneOpenWithDialogListItem* item);
    void userTicks(PhoneOpenWithDialogListItem* item);
    // What the rows of both lists will show, read from the installed index.
    void listApplications();
    void listOtherApplications(const QStringList& recommended, const QString& defaultApp);
    // Makes the next rows still to show, for about budgetMs.
    void addListedRows(qint64 budgetMs);
    bool isListed(const QString& app) const;
    void removeRowsOf(const QString& app);
    void addCustomOpenRow(const QString& entryPath, const QString& text);
    // "Add other programs" answered with a program or a desktop entry.
    void useChosenApplication(const QString& chosen);

    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_contentWidget = nullptr;
    Zarn::Widget::YvFlowLayout* m_recommendedLayout = nullptr;
    Zarn::Widget::YvFlowLayout* m_otherLayout = nullptr;
    Zarn::Widget::YvCommandLinkButton* m_addOtherButton = nullptr;
    QCheckBox* m_setDefaultBox = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_confirmButton = nullptr;
    QString m_path;
    QMimeType m_mimeType;
    PhoneOpenWithDialogListItem* m_checkedItem = nullptr;
    // The user ticked a row: a default row made afterwards leaves the tick where it is.
    bool m_tickedByUser = false;
    FileChooser m_fileChooser;

    // A row of either list, listed but maybe not made yet.
    struct ListedRow
    {
        QString iconName;
        QString text;
        QString app;
        bool other;  // under "Other Applications"
        bool ticked; // the default application's
    };
    enum class Rows
    {
        WaitingForIndex,
        Making,
        Made,
        Closed // no row is made or shown any more
    };
    std::vector<ListedRow> m_listedRows;
    size_t m_madeRows = 0;
    QTimer m_rowsTimer;
    Rows m_rows = Rows::WaitingForIndex;
};
