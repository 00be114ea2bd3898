/*
 * Runs the whole command line and maps its outcome to an exit code. Control goes from
 * RunCommandLine to Run, which consumes the leading options, and then through a function pointer
 * to the chosen command. Two layers catch UsageError: the inner one adds the command's name to
 * message and hint, the outer one serves what goes wrong before the command starts. Failure and
 * exhausted memory pass through Run to the outer layer.
 */
#include "commands/command_dispatch.h"

#include <cstdio>
#include <new>

#include "commands/commands.h"
#include "commands/console.h"
#include "commands/conversion.h"
#include "commands/options.h"
#include "plugin/plugin_library.h"
#include "system/failure.h"

namespace {

const char *const kGeneralHelp =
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

int PrintVersion(const std::string &pluginPath)
{
    // Written first, so the program's version appears even when the library then fails to load.
    PrintOutput(std::string("bmphost ") + BMPHOST_VERSION + "\n");
    PluginLibrary library(pluginPath);
    PrintOutput("plug-in: " + library.Path() + ", " + library.FilterName() + "\n");
    return kExitSuccess;
}

using Command = int (*)(const std::vector<std::string> &, const std::string &);

Command CommandNamed(const std::string &name)
{
    if (name == "info")
        return RunInfo;
    if (name == "decode")
        return RunDecode;
    if (name == "encode")
        return RunEncode;
    throw UsageError("unknown command " + name);
}

// The options before the command, then the command with its own arguments.
int Run(const std::vector<std::string> &arguments)
{
    // Index of the first argument not yet consumed; after the loop it points at the command, or at
    // the end.
    size_t next = 0;
    std::string pluginPath;
    // A single "-" is not an option here; it goes on to CommandNamed, which refuses it.
    while (next < arguments.size() && arguments[next].size() > 1 && arguments[next][0] == '-') {
        const std::string &option = arguments[next++];
        if (option == kHelpOption.name || option == "-h") {
            PrintOutput(kGeneralHelp);
            return kExitSuccess;
        }
        if (option == kVersionOption.name)
            return PrintVersion(pluginPath);
        // With the "=" in the prefix, a longer option that merely starts with the same name does
        // not match; when the option is repeated, the last path wins.
        const std::string pluginPrefix = std::string(kPluginOption.name) + "=";
        if (option.rfind(pluginPrefix, 0) == 0)
            pluginPath = option.substr(pluginPrefix.size());
        else if (option == kPluginOption.name && next < arguments.size())
            pluginPath = arguments[next++];
        else
            throw UsageError("unknown option " + option);
    }
    if (next == arguments.size())
        throw UsageError("no command given");
    std::string command = arguments[next];
    // Resolved before the try: for an unknown name there is no command help to point to.
    Command runCommand = CommandNamed(command);
    try {
        return runCommand(std::vector<std::string>(arguments.begin() + next + 1, arguments.end()), pluginPath);
    } catch (const UsageError &error) {
        ReportError(command + ": " + error.what() + " (see bmphost " + command + " --help)");
        return kExitUsage;
    }
}

} // namespace

int RunCommandLine(const std::vector<std::string> &arguments)
{
    try {
        return Run(arguments);
    } catch (const UsageError &error) {
        ReportError(std::string(error.what()) + " (see bmphost --help)");
        return kExitUsage;
    } catch (const Failure &failure) {
        ReportError(failure.what());
        return kExitFailure;
    } catch (const std::bad_alloc &) {
        ReportError(kOutOfMemoryText);
        return kExitFailure;
    }
}
