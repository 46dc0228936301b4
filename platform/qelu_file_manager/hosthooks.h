// What the host's window does for its views, installed by the program that plays the host (a test, a fake host).
// The stand-in itself navigates nowhere.
#pragma once

#include "qelu_file_manager/yvurl.h"

#include <functional>

namespace qelu_file_manager {

class YvfmBaseView;

namespace HostHooks {

// Receives every YvfmBaseView::requestCdTo on the calling thread; an empty handler drops the requests.
using CdToHandler = std::function<void(YvfmBaseView* view, const YvUrl& url)>;
void setCdToHandler(CdToHandler handler);

} // namespace HostHooks
} // namespace qelu_file_manager
