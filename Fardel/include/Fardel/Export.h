#pragma once

// Marks what libFardel exports; everything else in the library stays hidden.
#define FARDEL_EXPORT __attribute__((visibility("default")))
