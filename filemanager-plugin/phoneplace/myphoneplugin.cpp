// MyPhonePlugin: translations, the factory pairs and the side-bar drop.
#include "myphoneplugin.h"

#include "yvfmphonecrumbcontroller.h"
#include "yvfmphoneview.h"
#include "yvfmsidebarphone.h"

#include "plugintranslations.h"

#include <QCoreApplication>

#include <typeinfo>

namespace {

// The host matches factories by the run-time type name of the class they make.
template <typename Made, typename Interface> SchemePluginInterface::TypeFunc<Interface> typeFunc()
{
    // The key is typeid(Made).name(), which is implementation-defined (GCC and Clang give the
    // mangled name), so renaming Made changes it. The static_cast makes the pointer address the
    // Interface base, whatever its offset within Made.
    return {QString::fromLatin1(typeid(Made).name()), [] { return static_cast<Interface*>(new Made); }};
}

} // namespace

MyPhonePlugin::MyPhonePlugin()
{
    // Done in the constructor, so that the translations are in place before createSideBarItem()
    // can run: its tr() is resolved at the moment of the call.
    loadPluginTranslations(QStringLiteral("pairdesk-plugin"));
}

SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmBaseView> MyPhonePlugin::createViewTypeFunc()
{
    return typeFunc<YvfmPhoneView, qelu_file_manager::YvfmBaseView>();
}

qelu_file_manager::YvfmSideBarItem* MyPhonePlugin::createSideBarItem()
{
    return new YvfmSideBarPhone(QIcon::fromTheme(QStringLiteral("phone-android")), tr("My Phone"),
                                YvUrl(QStringLiteral("plugin://phone/")), QStringLiteral("plugin"));
}

SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmSideBarItemInterface>
MyPhonePlugin::createSideBarInterfaceTypeFunc()
{
    return typeFunc<YvfmSideBarPhoneItemHandler, qelu_file_manager::YvfmSideBarItemInterface>();
}

SchemePluginInterface::TypeFunc<qelu_file_manager::YvfmCrumbInterface> MyPhonePlugin::createCrumbCreaterTypeFunc()
{
    return typeFunc<YvfmPhoneCrumbController, qelu_file_manager::YvfmCrumbInterface>();
}

QString MyPhonePlugin::pluginName()
{
    return QStringLiteral("phone");
}

bool MyPhonePlugin::isSideBarItemSupportedDrop()
{
    return true;
}

bool MyPhonePlugin::dropFileToPlugin(QList<YvUrl> urls, YvUrl target)
{
    // A static call: a drop on the side-bar entry needs no open view.
    return YvfmPhoneView::dropFileToPhone(urls, target);
}
