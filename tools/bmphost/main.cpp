// bmphost, the reference host of the BMP plug-in and a command-line converter.
#include "command_dispatch.h"
#include "output_file.h"
#include "system.h"

#include <string>
#include <vector>

#if defined(_WIN32)
// The C runtime expands wildcards in the arguments, as a shell does elsewhere: "*.bmp" becomes
// the matching files, and a pattern that matches nothing stays as it was.
int _dowildcard = -1;
#endif

int main(int argc, char **argv)
{
    useBinaryStandardStreams();
    onInterruption(OutputFile::removeUnfinished);
    reuseLargeBlocks();
    return runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
