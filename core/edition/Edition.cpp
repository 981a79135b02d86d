#include "core/edition/Edition.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/files/AppFolders.h"

namespace {

Edition& BaseEdition()
{
    static Edition base;
    return base;
}

// The installed edition lives for the rest of the run; an edition replaced
// by a later install (tests) is kept too, since other code may still hold a
// reference from CurrentEdition().
std::atomic<Edition*> g_current{nullptr};
std::mutex g_installLock;
std::vector<std::unique_ptr<Edition>>& Installed()
{
    static std::vector<std::unique_ptr<Edition>> all;
    return all;
}

}  // namespace

Edition& CurrentEdition()
{
    Edition* e = g_current.load(std::memory_order_acquire);
    return e ? *e : BaseEdition();
}

void InstallEdition(std::unique_ptr<Edition> edition)
{
    std::lock_guard<std::mutex> g(g_installLock);
    Edition* next = edition.get();
    if (edition) Installed().push_back(std::move(edition));  // kept for the rest of the run (see above)
    g_current.store(next, std::memory_order_release);
    appfolders::SetFolderName(CurrentEdition().UserFolderName());
}
