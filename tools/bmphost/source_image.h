// The image encode starts from: a picture file, or a bitmap read through the plug-in.
#ifndef BMPHOST_SOURCE_IMAGE_H
#define BMPHOST_SOURCE_IMAGE_H

#include "image.h"
#include "image_files.h"
#include "plugin_library.h"

#include <string>

// Reads `path` whole; `checkSize` sees the declared size before the pixels are read. A source
// that is not fully opaque gives a warning, as its alpha is dropped. Throws Failure naming the
// file, for an allocation that fails as well.
Image readSourceImage(const PluginLibrary &library, const std::string &path, const SizeCheck &checkSize);

#endif
