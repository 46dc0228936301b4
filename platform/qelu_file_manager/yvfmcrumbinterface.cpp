// YvfmCrumbInterface: the host's defaults, which do nothing in the stand-in.
#include "qelu_file_manager/yvfmcrumbinterface.h"

namespace qelu_file_manager {

YvfmCrumbInterface::YvfmCrumbInterface(QObject* parent) : QObject(parent) {}

void YvfmCrumbInterface::processAction(int) {}

void YvfmCrumbInterface::crumbUrlChangedBehavior(const YvUrl&) {}

CrumbBar* YvfmCrumbInterface::crumbBar() const
{
    return m_crumbBar;
}

void YvfmCrumbInterface::setCrumbBar(CrumbBar* bar)
{
    m_crumbBar = bar;
}

void YvfmCrumbInterface::requestCompletionList(const YvUrl&) {}

void YvfmCrumbInterface::cancelCompletionListTransmission() {}

} // namespace qelu_file_manager
