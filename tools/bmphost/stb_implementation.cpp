// The stb image reader, for PNG files only: bitmaps go through the plug-in, netpbm files and
// PNG chunk headers are read by bmphost itself.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>
