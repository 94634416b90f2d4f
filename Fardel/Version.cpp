// The version symbols of the shipped libFardel.so (the library's code is FardelCore).

#include "Fardel/Fardel.h"

extern "C" {
const double FardelVersionNumber = 1.0;
const unsigned char FardelVersionString[] = "@(#)PROGRAM:Fardel  PROJECT:Fardel-1\n";
}
