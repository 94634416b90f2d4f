#pragma once

#include <string>

// The runtime service's answer: where the package of each machine type lies and which page
// to open after the installation.
struct RuntimeAnswer {
    std::string productID;      // echoed from the request
    std::string downloadURL;    // "download_url" (Intel machines); empty leaves the element out
    std::string armDownloadURL; // "download_url_x64" (Arm machines); empty leaves the element out
    std::string installURL;     // "install_url"; empty leaves the element out
    bool indented = false;      // line breaks and indentation between the elements
};

// The XML document of the answer, values escaped as XML requires ("&" becomes "&amp;").
std::string runtimeAnswerXml(const RuntimeAnswer& answer);
