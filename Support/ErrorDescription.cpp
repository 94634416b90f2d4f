/*
 * Joins a fixed sentence, the domain and the decimal code into one text.
 */
#include "Support/ErrorDescription.h"

std::string errorDescription(std::string_view domain, long code)
{
    std::string text = "The operation couldn\u2019t be completed. (";
    text += domain;
    text += " error ";
    text += std::to_string(code);
    text += ".)";
    return text;
}
