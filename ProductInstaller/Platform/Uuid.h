#pragma once

#include <string>

// A new random UUID (version 4), written in upper-case hexadecimal with hyphens.
std::string makeUpperCaseUuid();
