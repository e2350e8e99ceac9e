// The program's exit codes, the same for every subcommand.
#ifndef ORVELOGG_TOOL_EXIT_CODES_H
#define ORVELOGG_TOOL_EXIT_CODES_H

namespace orvtool {

enum Exit {
    EXIT_OK = 0,
    EXIT_NOT_PLAYABLE = 1,  // check: a file would be refused or not play in full
    EXIT_USAGE = 2,
    EXIT_INPUT = 3,    // input missing or unreadable
    EXIT_PLUGIN = 4,   // plug-in missing or not loadable
    EXIT_REFUSED = 5,  // the plug-in cannot open the stream
    EXIT_WRITE = 6,    // output cannot be written
    EXIT_EXISTS = 7,   // output exists and -f was not given
    EXIT_VERIFY = 8,   // check --fix: the repaired copy failed its verification
};

constexpr const char *kExitCodeHelp =
    "exit codes: 0 ok, 1 check found files that will not play in full, 2 usage,\n"
    "            3 input unreadable, 4 plug-in not loadable, 5 stream refused by the plug-in,\n"
    "            6 write failure, 7 output exists (use -f), 8 repaired copy failed verification";

}  // namespace orvtool

#endif
