// The windows that the window test opens: each case opens one window or dialog of a plug-in in one state, with
// texts as long as users meet them. Each plug-in's test program links its own table.
#pragma once

#include "windowtextcheck.h"

#include <QApplication>
#include <QColor>
#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// What a case opened: it owns what no window of the plug-in owns, and is freed after the case.
struct OpenedWindows
{
    std::vector<std::unique_ptr<QObject>> owned;

    // A picture that the shown windows of a class paint once it is decoded or loaded: a fill of one colour over at
    // least leastPixels device pixels.
    struct Picture
    {
        const char* className;
        QColor colour;
        int leastPixels;
    };
    // The case waits for them before the grab, and fails on a window that still shows a stand-in or nothing there.
    QList<Picture> pictures;

    void expectPicture(const char* className, const QColor& colour,
                       int leastPixels = WindowTextCheck::kLeastPicturePixels)
    {
        pictures.append({className, colour, leastPixels});
    }

    template <typename T> T* keep(T* object)
    {
        owned.emplace_back(object);
        return object;
    }

    // Keeps and shows a window.
    template <typename T> T* show(T* window)
    {
        keep(window);
        window->show();
        return window;
    }
};

struct WindowCase
{
    const char* name;
    std::function<void(OpenedWindows&)> open;
};

// The table of the plug-in that the program links.
const QList<WindowCase>& windowCases();

// A text that the windows of a case of the table show, as the user reads it in English and in Chinese: in a label,
// a button, a tooltip or a placeholder.
struct ShownText
{
    const char* caseName;
    QString english;
    QString chinese;
};

// The texts that the plug-in's translations mend.
const QList<ShownText>& shownTexts();
// The translations that the table's windows load, as their program loads them under locale, searched last first.
QStringList windowTranslations(const QLocale& locale);
// Ends what the table's cases started beside their windows, while the application still runs.
void finishWindowCases();
// Whether the table's windows stand on the desktop by themselves, so that none may cover another or leave the
// screen; the file manager's pages live inside the host's window, its dialogs over them.
bool windowsStandAlone();

namespace WindowFixture {

extern const QString kPhoneName;
extern const QString kPeerName;
extern const QString kApostropheName;
extern const QString kArabicName;
extern const QString kLongFileName;
// The fills of picture() and of pngBase64().
extern const QColor kPictureColour;
extern const QColor kThumbnailColour;

// A file of the fixture folder under the home folder, written once; a picture of 320 x 200.
QString file(const QString& name);
QString folder();
QString picture(const QString& name);
// A small PNG as base64 text, as peers send thumbnails.
QString pngBase64();
// The translations that the plug-ins load: the English mends beneath the system's language.
QStringList pluginTranslations(const QLocale& locale);

// The visible top-level window of class T; null without one.
template <typename T> T* topLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace WindowFixture
