#pragma once

#include "Support/Bundle.h"
#include "Support/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The client of the maker's runtime service: asks where the product package is to be
// downloaded from and which page is to be opened after the installation.
//
// Each request is a GET of "<ServiceBaseURL>rest/v2/downloader/runtime/?client_sign=…&vaz=…
// &product_id=…&platform=…"; the answer is a small XML document with "download_url" (Intel
// machines), "download_url_x64" (Arm machines) and "install_url". Every request calls its own
// handler exactly once, on the thread the answer arrived on (never the caller's); moving to
// the main queue is the caller's business. Without a ServiceBaseURL the service is switched
// off: nothing is asked, and the handler receives none at once, on the caller's thread.
class PINetwork {
public:
    using ResultHandler = std::function<void(std::optional<URL>)>;

    // Where the values of a request come from; read afresh at every request.
    struct Environment {
        Bundle bundle;                                 // the installer's configuration
        std::function<int()> hardwareType;             // 1 on an Arm machine, else 0
        std::function<std::string()> clientIdentifier; // the client identifier
    };

    explicit PINetwork(Environment environment);
    ~PINetwork();
    PINetwork(const PINetwork&) = delete;
    PINetwork& operator=(const PINetwork&) = delete;

    // Starts a request and returns at once; the handler receives the package address for
    // this machine type, or none.
    void requestProductDownloadAddress(ResultHandler handler);
    // The same request; the handler receives the post-install page address, or none when
    // the answer carried no "install_url".
    void requestInstallJumpAddress(ResultHandler handler);

    // The package address of the last answer read (none when it named none).
    std::optional<URL> downloadURL() const;
    // The post-install page address of the last answer that carried one.
    std::optional<URL> installJumpURL() const;

private:
    enum class Wanted { DownloadAddress, InstallJumpAddress };
    struct State;

    void request(Wanted wanted, ResultHandler handler);

    std::shared_ptr<State> state_;
};
