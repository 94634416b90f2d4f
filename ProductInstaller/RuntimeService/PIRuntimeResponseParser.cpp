/*
 * Turns an XML answer held in memory into a map from element names to their text. The static parse
 * feeds the body in chunks to a libxml2 push parser, whose callbacks get a local parser object as
 * their context and forward to its member functions. Those track one open element at a time and
 * file its text when the end tag arrives. The map is handed out only after the whole document
 * proved well-formed; otherwise the caller gets just the reason.
 */
#include "ProductInstaller/RuntimeService/PIRuntimeResponseParser.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace {

// A prefix stays part of the name, so "install_url" and "x:install_url" are separate keys. Start
// and end events both build their names here, which lets endElement compare them as plain text.
std::string qualifiedName(const unsigned char* localName, const unsigned char* prefix)
{
    std::string name = prefix ? reinterpret_cast<const char*>(prefix) + std::string(":") : std::string();
    return name + reinterpret_cast<const char*>(localName);
}

void ignoreStructuredError(void*, xmlErrorPtr)
{
}

} // namespace

void PIRuntimeResponseParser::startDocument()
{
    dictionary_.clear();
    elementName_.reset();
    elementValue_.clear();
}

void PIRuntimeResponseParser::startElement(std::string name)
{
    elementName_ = std::move(name);
    elementValue_.clear();
}

void PIRuntimeResponseParser::characters(std::string_view text)
{
    if (elementName_) {
        elementValue_.append(text);
    }
}

// For an element a that holds b with the text x, the start of b replaces a as the current element;
// the end of b records x and clears the name, so the end of a finds none and records nothing.
void PIRuntimeResponseParser::endElement(const std::string& name)
{
    if (elementName_ && *elementName_ == name) {
        dictionary_[name] = elementValue_;
    }
    // Whatever follows, up to the next start, lies between elements.
    elementName_.reset();
    elementValue_.clear();
}

void PIRuntimeResponseParser::onStartDocument(void* context)
{
    static_cast<PIRuntimeResponseParser*>(context)->startDocument();
}

void PIRuntimeResponseParser::onEndDocument(void* context)
{
    static_cast<PIRuntimeResponseParser*>(context)->endDocument();
}

void PIRuntimeResponseParser::onStartElement(void* context, const unsigned char* localName, const unsigned char* prefix,
                                             const unsigned char*, int, const unsigned char**, int, int,
                                             const unsigned char**)
{
    static_cast<PIRuntimeResponseParser*>(context)->startElement(qualifiedName(localName, prefix));
}

void PIRuntimeResponseParser::onEndElement(void* context, const unsigned char* localName, const unsigned char* prefix,
                                           const unsigned char*)
{
    static_cast<PIRuntimeResponseParser*>(context)->endElement(qualifiedName(localName, prefix));
}

void PIRuntimeResponseParser::onCharacters(void* context, const unsigned char* text, int length)
{
    static_cast<PIRuntimeResponseParser*>(context)->characters(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
}

PIRuntimeResponseParser::Result PIRuntimeResponseParser::parse(std::string_view body)
{
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    // Only the events the map is made from; without entity handlers no DTD entity is ever
    // defined, looked up or loaded.
    xmlSAXHandler handler{};
    // Without this mark libxml2 would not use the namespace-aware callbacks or the structured
    // error handler.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startDocument = onStartDocument;
    handler.endDocument = onEndDocument;
    handler.startElementNs = onStartElement;
    handler.endElementNs = onEndElement;
    handler.characters = onCharacters;
    handler.cdataBlock = onCharacters;
    handler.serror = ignoreStructuredError;

    PIRuntimeResponseParser parser;
    Result result;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &parser, nullptr, 0, nullptr);
    if (context == nullptr) {
        result.error = "the XML parser could not be created";
        return result;
    }
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    constexpr size_t chunkSize = 1 << 20;
    // A body of 2.5 MiB goes in as pieces of 1, 1 and 0.5 MiB, the last one flagged as the end.
    // The condition is tested at the bottom, so an empty body still makes one terminating call and
    // is rejected.
    do {
        const size_t length = std::min(body.size(), chunkSize);
        const bool last = length == body.size();
        if (xmlParseChunk(context, body.data(), static_cast<int>(length), last ? 1 : 0) != 0) {
            break;
        }
        body.remove_prefix(length);
    } while (!body.empty());

    const bool wellFormed = context->wellFormed != 0 && parser.documentEnded_;
    if (!wellFormed) {
        // The message belongs to the context, so it is copied before the context is freed.
        const xmlError* error = xmlCtxtGetLastError(context);
        std::string message = error && error->message ? error->message : "the answer is not well-formed XML";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        result.error = message;
    } else {
        result.dictionary = std::move(parser.dictionary_);
    }
    // xmlFreeParserCtxt does not free a document attached to the context, so that has to go first.
    if (context->myDoc != nullptr) {
        xmlFreeDoc(context->myDoc);
    }
    xmlFreeParserCtxt(context);
    return result;
}
