// Standard input as an input file ("-"). The plug-in seeks in its stream and a pipe cannot,
// so the bytes are first copied to a file without a name; every open reads that copy.
#ifndef BMPHOST_STANDARD_INPUT_H
#define BMPHOST_STANDARD_INPUT_H

#include "file_stream.h"

#include <string>

extern const char *const StandardStreamName; // "-"

// Throws Failure when standard input cannot be read or copied.
FileHandle openStandardInput();

#endif
