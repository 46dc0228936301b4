// The daemon's own window: its prompt of each kind, drawn with the daemon's font files, icon and translation.
#include "fixturefiles.h"
#include "phonelink/promptwidget.h"
#include "utils/daemonsettings.h"
#include "windowcases.h"

namespace {

// The daemon's settings name the build's copies of the faces it installs and the source's warning picture.
void loadDaemonSettings()
{
    static const bool loaded = [] {
        DaemonSettings::load(writeDaemonSettings(
            QStringLiteral("[paths]\npromptFontFile=%1/resources/images/NotoSansCJK-Bold.ttc\n"
                           "promptLatinFontFile=%1/resources/images/NotoSans-Bold.ttf\n"
                           "promptIconFile=%2/resources/images/warning.svg\n")
                .arg(qEnvironmentVariable("PAIRDESK_BUILD_DIR"), qEnvironmentVariable("PAIRDESK_SOURCE_DIR"))));
        return true;
    }();
    Q_UNUSED(loaded);
}

// The warning sign's fill, over most of its 32 x 32 px.
const QColor kWarningSignColour(0xFF, 0x9F, 0x1C);
constexpr int kWarningSignLeastPixels = 200;

void prompt(OpenedWindows& opened, PromptType kind)
{
    loadDaemonSettings();
    opened.show(new PromptWidget(kind));
    opened.expectPicture("PromptWidget", kWarningSignColour, kWarningSignLeastPixels);
}

} // namespace

void finishWindowCases() {}

bool windowsStandAlone()
{
    return true;
}

// The daemon loads the one translation of the system's language.
QStringList windowTranslations(const QLocale& locale)
{
    return {locale.language() == QLocale::Chinese ? QStringLiteral("pairdesk-daemon_zh_CN")
                                                  : QStringLiteral("pairdesk-daemon_en")};
}

const QList<WindowCase>& windowCases()
{
    static const QList<WindowCase> cases{
        {"prompt/save it elsewhere", [](OpenedWindows& o) { prompt(o, FileSynchronizationAndAachingTips); }},
        {"prompt/reconnecting", [](OpenedWindows& o) { prompt(o, ReconnectReminder); }},
        {"prompt/reconnect", [](OpenedWindows& o) { prompt(o, ReconnectPhone); }},
        {"prompt/replace file", [](OpenedWindows& o) { prompt(o, FileReplacement); }},
        {"prompt/not paired", [](OpenedWindows& o) { prompt(o, NoMatched); }},
    };
    return cases;
}

const QList<ShownText>& shownTexts()
{
    static const QList<ShownText> texts{
        {"prompt/reconnect", QStringLiteral("Your phone is disconnected, please reconnect"),
         QStringLiteral("手机已断开连接，请重新连接")},
        {"prompt/reconnecting", QStringLiteral("Make sure your phone and computer are connected to the same network"),
         QStringLiteral("请确保手机和电脑连接到同一网络")},
        {"prompt/replace file", QStringLiteral("Keep Both"), QStringLiteral("保留两者")},
    };
    return texts;
}
