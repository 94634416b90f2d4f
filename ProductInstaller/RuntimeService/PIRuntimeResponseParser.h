#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Reads the runtime service's answer with libxml2's event-driven (SAX2) parser into a map
// from element name to element text.
//
// An element's text is every piece of character data the parser reports for it, joined (the
// parser reports "a&amp;b" as three pieces). Text between elements, such as the white space
// of an indented answer, belongs to no element; an element that holds other elements is not
// recorded; an element without text reads as the empty text. A later element of a name
// replaces an earlier one. No DTD is read and no entity is loaded or defined: only the
// predefined entities and character references are understood.
class PIRuntimeResponseParser {
public:
    struct Result {
        std::optional<std::map<std::string, std::string>> dictionary; // none when the body was rejected
        std::string error;                                            // the parser's reason then
    };

    static Result parse(std::string_view body);

private:
    PIRuntimeResponseParser() = default;

    // Parser events.
    void startDocument();
    void startElement(std::string name);
    void characters(std::string_view text);
    void endElement(const std::string& name);
    void endDocument() { documentEnded_ = true; }

    static void onStartDocument(void* context);
    static void onEndDocument(void* context);
    static void onStartElement(void* context, const unsigned char* localName, const unsigned char* prefix,
                               const unsigned char* uri, int namespaceCount, const unsigned char** namespaces,
                               int attributeCount, int defaultedCount, const unsigned char** attributes);
    static void onEndElement(void* context, const unsigned char* localName, const unsigned char* prefix,
                             const unsigned char* uri);
    static void onCharacters(void* context, const unsigned char* text, int length);

    // The element started last, while no other element has started or ended since.
    std::optional<std::string> elementName_;
    std::string elementValue_;
    std::map<std::string, std::string> dictionary_;
    bool documentEnded_ = false;
};
