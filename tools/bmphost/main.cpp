// bmphost, the reference host of the BMP plug-in and a command-line converter.
#include "commands/command_dispatch.h"
#include "commands/conversion.h"
#include "commands/output_file.h"
#include "system/system.h"

#if defined(_WIN32)
// The C runtime expands wildcards in the arguments, as a shell does elsewhere: "*.bmp" becomes
// the matching files, and a pattern that matches nothing stays as it was.
int _dowildcard = -1;
// The command line in UTF-16 (linked with -municode), so that every name reaches bmphost.
#define BMPHOST_MAIN wmain
#else
#define BMPHOST_MAIN main
#endif

namespace {

// What an interruption leaves: no temporary file, and a batch's last line.
void EndInterruptedRun()
{
    OutputFile::RemoveUnfinished();
    ReportInterruptedBatch();
}

} // namespace

int BMPHOST_MAIN(int argc, NativeChar **argv)
{
    UseBinaryStandardStreams();
    OnInterruption(EndInterruptedRun);
    ReuseLargeBlocks();
    return RunCommandLine(ProgramArguments(argc, argv));
}
