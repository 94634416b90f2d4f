/*
 * Maps action names to handlers for one web view, which it refers to only weakly.
 */
#include "ProductInstaller/Gtk/WebContent/WeakObject.h"

#include "ProductInstaller/Gtk/WebContent/BridgeWebView.h"

WeakObject::WeakObject(const std::shared_ptr<BridgeWebView>& webView) : webView_(webView)
{
}

bool WeakObject::isEntryOf(const BridgeWebView& webView) const
{
    // A web view that is gone locks to null, which never equals the address of a reference.
    return webView_.lock().get() == &webView;
}

void WeakObject::setBlock(Block block, const std::string& key)
{
    if (block) {
        blocks_.insert_or_assign(key, std::move(block));
    } else {
        blocks_.erase(key);
    }
}

WeakObject::Block WeakObject::blockForKey(const std::string& key) const
{
    auto found = blocks_.find(key);
    // Returns a copy, which stays callable if the entry changes.
    return found == blocks_.end() ? Block() : found->second;
}
