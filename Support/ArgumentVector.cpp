/*
 * Copies all the texts first and only then takes their addresses, since later growth of texts_
 * would leave the pointers dangling.
 */
#include "Support/ArgumentVector.h"

ArgumentVector::ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    texts_.reserve(arguments.size() + 1);
    texts_.push_back(program.string());
    texts_.insert(texts_.end(), arguments.begin(), arguments.end());
    pointers_.reserve(texts_.size() + 1);
    for (auto& text : texts_) {
        pointers_.push_back(text.data());
    }
    pointers_.push_back(nullptr);
}
