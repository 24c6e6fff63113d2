/*
 * Returns the usage text as one QString: a fixed block with the actions and options, then the
 * option table built by optionTable(), then a fixed block with the port mapping, the output
 * streams and the exit statuses. Nothing else in it is computed, so every default, option name,
 * action name and exit number written here is plain text that must be kept in step by hand with
 * the code that actually applies them; changing an exit status or a default elsewhere leaves this
 * text saying the old thing until it is edited too.
 */
#include "cli/help_text.h"

#include "cli/action_table.h"

namespace zendrik::cli {

// Builds the text afresh on each call by joining the two literals around whatever optionTable()
// returns; nothing is cached, so the table part always matches the action table as it is at run
// time.
QString helpText()
{
    // Raw string literals keep every line break, quote, dollar sign, tilde and backslash exactly
    // as written, so "> 90\r" prints with a real backslash and $ZENDRIK_CONFIG and ~/.config are
    // shown as names, never expanded. Lines are wrapped and aligned by hand with spaces: a changed
    // description must be rewrapped with its continuation lines kept under the description column.
    // The second literal follows optionTable()'s text directly and opens with two spaces, so its
    // first note stands on its own indented line only if that text ends with a newline.
    return QStringLiteral(R"(Usage: zendrik-cli [options] ACTION [FILE]

Drives the Zendrik programmer board on a serial port from the command line:
the same connection, the same commands and the same texts as the window.

Actions:
  program FILE       "Auto Program": check the chip's ID, erase it, program
                     FILE, verify it (unless --no-verify), then write the
                     protection choice; FILE - reads the HEX file from
                     standard input
  verify FILE        "VERIFY": compare the chip with FILE (- for standard
                     input)
  read [-o OUT.hex]  "READ": read the device's whole flash; write it to
                     OUT.hex (Intel HEX, flash data only; - or a FIFO is
                     streamed into), or print it as a hex dump
  erase              Action, "Erase"
  secure [FILE]      Action, "Secure Device": write the protection choice;
                     with -P file, FILE is the HEX file with the protection
                     bytes
  checksum           Action, "Read Checksum"
  id                 Action, "Read ID"
  reset              Action, "Reset"
  firmware           Help, "Check firmware version"
  devices            list the supported devices (does not connect)
  ports              list COM1 to COM8, their paths, whether they exist and
                     the USB adapters' details and latency timers (does not
                     connect)

Options:
  -p, --port PORT          COM number (3, COM3) mapped as in the window, a
                           device path, auto (the first USB adapter, in COM
                           order, whose board answers) or all (every such
                           adapter); give -p again for more boards, which
                           then run at the same time; default: the port
                           stored in the settings
  -d, --device NAME|INDEX  device name (any case, e.g. cy8c29466) or row of the
                           device table; default: the stored device, else
                           CY8C27443
  -P, --protection CHOICE  0-4 or the list text ("Full Protection"), or the
                           short form none, factory, field, full, file;
                           default: the stored choice, else Un-Protection
      --verify, --no-verify
                           verify after program (default: verify)
  -o, --output OUT.hex     (read) write the flash to OUT.hex, whole or not at all
      --config FILE        take the defaults from FILE instead of the settings
                           file the window uses ($ZENDRIK_CONFIG, a config.jqx
                           beside the program, else
                           ~/.config/zendrik/config.jqx); only read, never
                           written. A file named here or by $ZENDRIK_CONFIG
                           is used whole or refused (status 2, FILE:LINE:
                           reason)
      --report FILE        append one JSON line per chip to FILE
      --json               print the same records on standard output instead
                           of the status texts (read: with -o FILE)
      --loop               after each chip wait for Enter and run the action
                           again on the same boards (q, quit, exit or the
                           end of input stops; any other answer is asked
                           again); FILE is read again when it changed; a
                           board whose port was lost is opened again by the
                           same name; Ctrl-C or SIGTERM prints the summary
      --count N            (with --loop) stop after N rounds
      --stop-on-failure    (with --loop) stop after the first round in which
                           a chip failed
      --tag KEY=VALUE      (with --report or --json) copy KEY=VALUE into
                           every record's "tags"; give --tag again for more
      --serial ADDR        (program) write a serial number into each chip at
                           flash address ADDR (0x3FFC or decimal), from the
                           file of --serial-file; the chip's checksum is then
                           checked against the image written
      --serial-file FILE   the next serial number, in decimal on one line;
                           each chip takes one under a lock on FILE.lock
      --serial-format FMT  be32 (the default), le32, be16 or le16
      --serial-max N       the last serial number to give: a chip whose number
                           would pass N is refused before its erase (status 2)
      --serial-overwrite   let the serial number replace bytes of the image
                           that are not one filler value (FF, 00, 30 or the
                           --fill byte); without it such an image is refused
                           before anything is sent (status 2)
      --fill XX            (program, verify) take the byte XX (two hex
                           digits, e.g. FF) for every flash byte FILE leaves
                           out; without it such a file is refused before
                           anything is sent
  -v, --verbose            also print every command sent ("> 90\r") and every
                           reply ("< ZDK") on standard error, and the USB
                           adapter's latency timer
  -q, --quiet              print only errors, and the value that checksum, id
                           and firmware read; on a failure the last status
                           text goes to standard error
  -h, --help               this text
      --version            print the version
  @FILE                    read further arguments from FILE, one argument a
                           line as written (no quoting); blank lines and
                           lines starting with # are skipped

Which options each action takes (any other is a usage error):
)") +
           optionTable() + QStringLiteral(R"(  Every action takes --config, -v and -q; every action that talks to a
  board takes --report and --json; --fill goes with program and verify.
  read takes one board.

COM n is the path in $ZENDRIK_COMn when that is set, else the one ports.conf
(beside the settings file) pins to it, else the next serial port present and
not named otherwise: USB adapters first, by their /dev/serial/by-id names,
then built-in UARTs.
Status texts go to standard output, one a line (with several boards each
headed by its port, "[COM3] Chip Erased."); message boxes and alerts go to
standard error, followed by the cause of a failure: a file's fault as
FILE:LINE: reason, a port that does not open with its reason, an ID
mismatch with the IDs found, a verify difference with its address and
bytes. On a terminal a progress bar a board is drawn on standard error.
Several boards, or --loop, end with a summary.

Exit status:
  0    success (on every board, every chip)
  1    an operation failed on the chip (erase, program, protection, read)
  2    wrong usage, an input file that cannot be read or does not fit the
       job, or an output (standard output included) that cannot be written
  3    the port cannot be opened or the board does not answer
  4    the chip's ID does not match the device
  5    verify found a difference
  130  interrupted (Ctrl-C); 143 SIGTERM, 129 SIGHUP: the exchange under
       way is finished first and the ports are let go; a signal ignored
       when the program starts (nohup) stays ignored
  With several boards or chips: the highest status of those that failed.
)");
}

}  // namespace zendrik::cli
