/*
 * Builds a small XML document by joining strings: a fixed code and message, then a data element
 * with the product and those addresses that are not empty.
 */
#include "demo/services/RuntimeAnswer.h"

#include "demo/common/XmlText.h"

#include <utility>
#include <vector>

std::string runtimeAnswerXml(const RuntimeAnswer& answer)
{
    // Without indentation these three are empty, so the same joins below give a single line after
    // the XML declaration.
    const std::string lineBreak = answer.indented ? "\n" : "";
    const std::string indent1 = answer.indented ? "  " : "";
    const std::string indent2 = answer.indented ? "    " : "";
    auto element = [](const std::string& name, const std::string& value) {
        return "<" + name + ">" + escapeXmlText(value) + "</" + name + ">";
    };

    // A vector of pairs keeps the elements in the order they are added here.
    std::vector<std::pair<std::string, std::string>> data = {{"product_id", answer.productID}};
    if (!answer.downloadURL.empty()) {
        data.emplace_back("download_url", answer.downloadURL);
    }
    if (!answer.armDownloadURL.empty()) {
        data.emplace_back("download_url_x64", answer.armDownloadURL);
    }
    if (!answer.installURL.empty()) {
        data.emplace_back("install_url", answer.installURL);
    }

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>" + lineBreak;
    xml += indent1 + element("code", "0") + lineBreak;
    xml += indent1 + element("message", "success") + lineBreak;
    xml += indent1 + "<data>" + lineBreak;
    for (const auto& [name, value] : data) {
        xml += indent2 + element(name, value) + lineBreak;
    }
    xml += indent1 + "</data>" + lineBreak;
    xml += "</response>\n";
    return xml;
}
