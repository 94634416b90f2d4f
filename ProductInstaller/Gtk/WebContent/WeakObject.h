#pragma once

#include "ProductInstaller/Gtk/WebContent/PIRequestBody.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

class BridgeWebView;

// The bridge registry's entry of one web view: the handlers of the actions its page may
// invoke. The entry never keeps its web view alive.
class WeakObject {
public:
    using Block = std::function<void(const PIRequestBody& request)>;

    explicit WeakObject(const std::shared_ptr<BridgeWebView>& webView);

    // The web view, or empty once it is gone.
    std::shared_ptr<BridgeWebView> webView() const { return webView_.lock(); }
    // Whether this is the entry of that web view (false once the web view is gone).
    bool isEntryOf(const BridgeWebView& webView) const;
    bool isGone() const { return webView_.expired(); }

    // Stores the handler for the action; an empty handler removes the action.
    void setBlock(Block block, const std::string& key);
    // The action's handler, or an empty one.
    Block blockForKey(const std::string& key) const;
    void clearBlocks() { blocks_.clear(); }
    std::size_t countOfBlocks() const { return blocks_.size(); }

private:
    std::weak_ptr<BridgeWebView> webView_;
    std::map<std::string, Block> blocks_;
};
