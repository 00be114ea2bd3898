/*
 * Turns the program's arguments into one command call and an exit code. run reads the options
 * before the command, looks the command up and passes it the remaining arguments with the plug-in
 * path. Errors leave run as exceptions, and runCommandLine turns the kinds it knows into one
 * reported line and a code. A UsageError thrown inside a command is caught earlier, in run, so
 * that its hint names that command's own help.
 */
#include "command_dispatch.h"

#include "commands.h"
#include "console.h"
#include "failure.h"
#include "plugin_library.h"

#include <cstdio>
#include <new>

namespace {

const char *const GeneralHelp =
    "usage: bmphost [--plugin PATH] COMMAND [ARGS]\n"
    "       bmphost --help | --version\n"
    "\n"
    "Converts bitmap files (.bmp, .rle, .dib) through the BMP plug-in, loaded as any host\n"
    "loads it.\n"
    "\n"
    "commands:\n"
    "  info FILE...             what the plug-in reports about each file\n"
    "  decode IN.bmp OUT        to PNG, PPM, PGM or BMP; decode -o DIR FILE... for many files\n"
    "  encode IN OUT.bmp        from PNG, PBM, PGM, PPM (P1-P6) or BMP; also -o DIR\n"
    "\n"
    "Each command takes --help. The plug-in is the library beside bmphost unless --plugin or\n"
    "the environment variable BMPHOST_PLUGIN names another.\n";

int printVersion(const std::string &pluginPath)
{
    // Printed before the library is loaded, so this line is out even if loading throws.
    std::printf("bmphost %s\n", BMPHOST_VERSION);
    PluginLibrary library(pluginPath);
    std::printf("plug-in: %s, %s\n", library.path().c_str(), library.filterName().c_str());
    return ExitSuccess;
}

using Command = int (*)(const std::vector<std::string> &, const std::string &);

Command commandNamed(const std::string &name)
{
    if (name == "info")
        return runInfo;
    if (name == "decode")
        return runDecode;
    if (name == "encode")
        return runEncode;
    throw UsageError("unknown command " + name);
}

// The options before the command, then the command with its own arguments.
int run(const std::vector<std::string> &arguments)
{
    size_t next = 0;
    std::string pluginPath;
    // A lone "-" or an empty argument ends the options and is looked up as a command name.
    while (next < arguments.size() && arguments[next].size() > 1 && arguments[next][0] == '-') {
        const std::string &option = arguments[next++];
        if (option == "--help" || option == "-h") {
            std::fputs(GeneralHelp, stdout);
            return ExitSuccess;
        }
        // Uses the path read so far: a --plugin after --version is not seen.
        if (option == "--version")
            return printVersion(pluginPath);
        if (option.rfind("--plugin=", 0) == 0)
            pluginPath = option.substr(9);
        else if (option == "--plugin" && next < arguments.size())
            pluginPath = arguments[next++];
        else
            throw UsageError("unknown option " + option);
    }
    if (next == arguments.size())
        throw UsageError("no command given");
    std::string command = arguments[next];
    // Looked up outside the try, so an unknown command gets the general help hint.
    Command runCommand = commandNamed(command);
    try {
        // next is below the size here, so the range is valid, and empty when nothing follows the
        // command.
        return runCommand(std::vector<std::string>(arguments.begin() + next + 1, arguments.end()), pluginPath);
    } catch (const UsageError &error) {
        reportError(command + ": " + error.what() + " (see bmphost " + command + " --help)");
        return ExitUsage;
    }
}

} // namespace

int runCommandLine(const std::vector<std::string> &arguments)
{
    try {
        return run(arguments);
    } catch (const UsageError &error) {
        reportError(std::string(error.what()) + " (see bmphost --help)");
        return ExitUsage;
    } catch (const Failure &failure) {
        reportError(failure.what());
        return ExitFailure;
    } catch (const std::bad_alloc &) {
        reportError("out of memory");
        return ExitFailure;
    }
}

