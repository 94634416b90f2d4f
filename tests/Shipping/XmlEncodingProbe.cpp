// xml-encoding-probe FILE
//
// Parses the XML document with libxml2 and prints "text <the root element's text>" or
// "refused"; then "icu <path>" for ICU's common library the process holds, if any. The
// tests run it with the libraries an installer bundle carries, as a system without ICU has them.

#include "tests/TestSupport/LoadedObjects.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: xml-encoding-probe FILE\n");
        return 2;
    }
    xmlDocPtr document = xmlReadFile(argv[1], nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr) {
        std::printf("refused\n");
    } else {
        xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(document));
        std::printf("text %s\n", reinterpret_cast<const char*>(text));
        xmlFree(text);
        xmlFreeDoc(document);
    }
    for (const auto& path : loadedObjectPaths()) {
        if (path.find("/libicuuc.so") != std::string::npos) {
            std::printf("icu %s\n", path.c_str());
        }
    }
    return 0;
}
