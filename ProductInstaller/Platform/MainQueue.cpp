#include "ProductInstaller/Platform/MainQueue.h"

#include <glib.h>

namespace MainQueue {
namespace {

gboolean runOnce(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

void attach(GSource* source, std::function<void()> work)
{
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runOnce, new std::function<void()>(std::move(work)), destroy);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

} // namespace

// Always deferred, also from the main thread itself: the work runs on a later turn of the loop.
void async(std::function<void()> work)
{
    attach(g_idle_source_new(), std::move(work));
}

void asyncAfter(double seconds, std::function<void()> work)
{
    auto milliseconds = static_cast<guint>(seconds > 0 ? seconds * 1000.0 : 0);
    attach(g_timeout_source_new(milliseconds), std::move(work));
}

bool isMainThread()
{
    return g_main_context_is_owner(g_main_context_default()) != 0;
}

} // namespace MainQueue
