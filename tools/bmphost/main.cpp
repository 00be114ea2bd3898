// bmphost, the reference host of the BMP plug-in and a command-line converter.
#include <string>
#include <vector>

#include "commands/command_dispatch.h"
#include "commands/output_file.h"
#include "system/system.h"

#if defined(_WIN32)
// The C runtime expands wildcards in the arguments, as a shell does elsewhere: "*.bmp" becomes
// the matching files, and a pattern that matches nothing stays as it was.
int _dowildcard = -1;
#endif

int main(int argc, char **argv)
{
    UseBinaryStandardStreams();
    OnInterruption(OutputFile::RemoveUnfinished);
    ReuseLargeBlocks();
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
