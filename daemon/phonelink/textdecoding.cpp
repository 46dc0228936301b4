// TextDecoding: a pool of one thread that never expires, so that the texts' blocks stay with one thread.
#include "textdecoding.h"

#include <future>

#include <malloc.h>

TextDecoding::TextDecoding()
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
}

QString TextDecoding::run(const std::function<QString()>& decode)
{
    std::packaged_task<QString()> task(decode);
    std::future<QString> decoded = task.get_future();
    m_thread.start([&task] { task(); });
    return decoded.get();
}

void TextDecoding::giveBackMemory()
{
    m_thread.start([] { malloc_trim(0); });
}
