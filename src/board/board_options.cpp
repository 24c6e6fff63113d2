/*
 * Turns the zendrik-board argument list into a BoardOptions value and supplies the help text. Each
 * argument is split into a name and an optional inline value, sorted into flags and valued
 * options, and checked for repeats. Its value is then validated and stored, with fault and late
 * patterns going through FaultRule::parse. One check across options runs after the loop. Parsing
 * stops at the first problem and puts a one-line message in ParsedOptions::error. On failure the
 * options hold whatever was set before the bad argument, so callers must test error first.
 */
#include "board/board_options.h"

#include "common/text_basics.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace zendrik {

namespace {

// Accepts only a decimal string that from_chars consumes entirely and that is at least min. With
// min 1, "12" gives 12, while "", "12x", "0" or a number too big for int give nullopt. With min 0,
// "-3" parses to -3, which the min check then rejects.
std::optional<int> parseCount(const std::string& s, int min)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < min)
        return std::nullopt;
    return value;
}

// True only for exactly four characters, each one hexDigitValue accepts: "000b" passes, "00b" and
// "0x0b" fail. The text is not normalised here, so its case survives into BoardOptions::id.
bool isHexId(const std::string& s)
{
    if (s.size() != 4)
        return false;
    for (const char c : s)
        if (hexDigitValue(c) < 0)
            return false;
    return true;
}

}  // namespace

ParsedOptions parseBoardOptions(const std::vector<std::string>& args)
{
    ParsedOptions out;
    BoardOptions& o = out.options;
    // Names of single-valued options already seen. Repeatable options are never inserted, so they
    // can appear any number of times.
    std::set<std::string> given;
    // A name in neither set is unknown. Only the help option has a one-dash form.
    const std::set<std::string> flags = {"--wire", "--extra-lf", "--lowercase", "--babble",
                                         "--help", "-h",         "--version"};
    const std::set<std::string> valued = {"--speed", "--device", "--where", "--id",     "--firmware",
                                          "--log",   "--dump",   "--load",  "--link",   "--split",
                                          "--delay", "--silent", "--reply", "--late",
                                          "--sysfs", "--latency-ms"};
    const std::set<std::string> repeatable = {"--silent", "--reply", "--late"};

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only an argument starting with "--" is split, and only at its first '='. "--speed=57600"
        // becomes "--speed" and "57600", and "--reply=90=X" becomes "--reply" with "90=X", so the
        // reply spec keeps its own '='. "-h=1" is not split and is reported as an unknown option.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // A flag written with '=' is refused even when the value is empty: "--wire=" is an error.
        if (flags.count(name)) {
            if (value) {
                out.error = name + " takes no value";
                return out;
            }
        } else if (valued.count(name)) {
            // Without '=', the next argument is taken whatever it looks like, so "--firmware
            // --wire" sets the firmware text to "--wire". A valued option as the last argument is
            // an error.
            if (!value) {
                if (i + 1 >= args.size()) {
                    out.error = name + " needs a value";
                    return out;
                }
                value = args[++i];
            }
        } else {
            // Quotes the argument as typed, including any "=value" part, rather than the split
            // name.
            out.error = "unknown option '" + args[i] + "'";
            return out;
        }
        // insert returns false in second when the name was already present. This runs only after
        // the name is known to be valid.
        if (!repeatable.count(name) && !given.insert(name).second) {
            out.error = name + " given twice";
            return out;
        }
        // v is empty for flags. bad sets the message and returns out, so every return bad(...)
        // ends parsing with the options filled so far.
        const std::string v = value.value_or(std::string());
        auto bad = [&](const std::string& why) {
            out.error = "bad value '" + v + "' for " + name + ": " + why;
            return out;
        };

        if (name == "--help" || name == "-h")
            o.help = true;
        else if (name == "--version")
            o.version = true;
        else if (name == "--wire")
            o.wire = true;
        else if (name == "--extra-lf")
            o.extraLf = true;
        else if (name == "--lowercase")
            o.lowercase = true;
        else if (name == "--babble")
            o.babble = true;
        else if (name == "--speed") {
            // Only these two exact strings pass, so stoi cannot fail or see trailing text; "115200
            // " with a blank is refused.
            if (v != "115200" && v != "57600")
                return bad("expected 115200 or 57600");
            o.speed = std::stoi(v);
        } else if (name == "--device") {
            // The lower-cased copy is used only to spot "none" in any case ("NONE", "None"), which
            // clears the device so no chip is attached. findDevice is given the value as typed.
            std::string lower = v;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower == "none")
                o.device.reset();
            else if (const auto row = findDevice(v))
                o.device = *row;
            else
                return bad("not a device of the table (try CY8C27443) and not 'none'");
        } else if (name == "--where") {
            if (v == "socket")
                o.place = ChipPlace::Socket;
            else if (v == "board")
                o.place = ChipPlace::Board;
            else
                return bad("expected socket or board");
        } else if (name == "--id") {
            if (!isHexId(v))
                return bad("expected four hex digits");
            o.id = v;
        } else if (name == "--firmware")
            o.firmware = v;
        else if (name == "--log")
            o.logPath = v;
        else if (name == "--dump")
            o.dumpPath = v;
        else if (name == "--load")
            o.loadPath = v;
        else if (name == "--link")
            o.linkPath = v;
        else if (name == "--split") {
            // Minimum 1, because a splitBytes of 0 means "write each reply whole"; "--split 0" is
            // therefore refused rather than taken as that default.
            const auto n = parseCount(v, 1);
            if (!n)
                return bad("expected a number of bytes, 1 or more");
            o.splitBytes = *n;
        } else if (name == "--delay") {
            // Zero is allowed and means no added wait before a reply.
            const auto n = parseCount(v, 0);
            if (!n)
                return bad("expected milliseconds, 0 or more");
            o.delayMs = *n;
        } else if (name == "--sysfs")
            o.sysfsRoot = v;
        else if (name == "--latency-ms") {
            // 0 to 255 inclusive: "255" passes, "256" is refused with the same message as
            // non-numbers.
            const auto n = parseCount(v, 0);
            if (!n || *n > 255)
                return bad("expected milliseconds, 0 to 255");
            o.latencyMs = *n;
        } else if (name == "--late") {
            // Parsed without a reply part and kept apart from faults: these rules hold a reply
            // back rather than replace or drop it.
            std::string why;
            auto rule = FaultRule::parse(v, false, why);
            if (!rule)
                return bad(why);
            o.late.push_back(std::move(*rule));
        } else if (name == "--silent" || name == "--reply") {
            std::string why;
            // --reply demands PATTERN=TEXT while --silent takes a bare pattern. Both go into the
            // same list in the order given on the command line.
            auto rule = FaultRule::parse(v, name == "--reply", why);
            if (!rule)
                return bad(why);
            o.faults.push_back(std::move(*rule));
        }
        // Runs after the value was stored, so "--log=" or "--dump ''" still ends parsing with "bad
        // value '' ... expected a file name".
        if ((name == "--log" || name == "--dump" || name == "--load" || name == "--link" || name == "--sysfs") &&
            v.empty())
            return bad("expected a file name");
    }
    // Checked after the loop so that the order of --sysfs and --latency-ms does not matter. This
    // is the one error that does not return early; out carries both the options and the message.
    if (given.count("--latency-ms") && o.sysfsRoot.empty())
        out.error = "--latency-ms needs --sysfs";
    return out;
}

std::string boardHelpText()
{
    // The ident text and BoardModel::defaultFirmware() are spliced between raw-string pieces, so
    // the help shows the values the board really uses.
    const std::string ident = kBoardIdent;
    return R"(Usage: zendrik-board [OPTIONS]

A stand-in for the programmer board with one PSoC1 chip attached, on a
pseudo-terminal. The first line on standard output is the path of the
terminal to open as the serial port; a one-line summary goes to standard
error. SIGTERM, SIGINT or SIGHUP end the board (writing --dump first).

Line: every command line ends in CR; every reply is its text and one CR.
The board answers only while the port is set to its own speed: a line that
arrives at any other speed is logged and gets no reply.

Options:
  --speed 115200|57600   the board's speed (default 115200)
  --device NAME|none     the chip, a name of the device table in any case
                         (default CY8C27443); none = nothing attached
  --where socket|board   where the chip sits (default socket): in the ZIF
                         socket or on the user's board (ISP cable)
  --id XXXX              silicon ID to report instead of the table's
                         (four hex digits, kept as given, e.g. 000b)
  --firmware TEXT        the reply to "90 1" (default ")" + BoardModel::defaultFirmware() + R"("; may be empty)
  --lowercase            page reads (40..47) answer in lower-case hex
  --log FILE             one line per received command line, written at
                         once: "<baud> <text>", the baud the port was set to
                         when the line came in and the line with its CR,
                         escaped as \r \n \\ and \xNN (lower-case hex) for
                         other bytes below 32 or above 126. Lines at a wrong
                         speed are logged too.
  --dump FILE            on exit: "device NAME", then "flash AAAAA HEX" per
                         64-byte block (AAAAA = bank*8192 + block*64 in five
                         hex digits, HEX = 128 upper-case digits) in address
                         order, then "protection BANK HEX" per bank (single-
                         bank chips: bank 0 with 64 bytes; family 3: 32 bytes
                         for each bank the chip has). Written to FILE.tmp
                         and renamed, so it is never half written.
  --load FILE            start with the flash and protection of a dump of
                         the same device (missing blocks stay erased); a bad
                         file is refused as a whole
  --link PATH            also make PATH a symbolic link to the terminal
                         (an existing symbolic link is replaced, anything
                         else is refused); removed on exit
  --wire                 model a real 8N1 line: a command takes 10 bits per
                         character (CR included) at the speed it came in at,
                         a reply 10 bits per character at --speed; each reply
                         arrives when it would have. On exit print
                         "wire-time SECONDS" (6 decimals) on standard output:
                         the total modelled line time
  --delay MS             wait MS milliseconds before every reply
  --split N              write each reply in pieces of N bytes, 20 ms apart
  --extra-lf             send LF after the CR of every reply
  --silent PATTERN       never answer commands matching PATTERN (repeatable)
  --reply PATTERN=TEXT   answer TEXT instead (repeatable; TEXT may use
                         \r \n \\ \xNN, so one reply can hold two lines)
  --late PATTERN         hold the reply to commands matching PATTERN back
                         until the next command line arrives, then send it
                         just before that command's own reply, which
                         follows 20 ms later (repeatable): a reply still on
                         its way when its client was killed, landing in the
                         conversation of the next program that opens the
                         port. The held command reaches the chip at once.
  --sysfs ROOT           model a USB serial adapter (an FTDI chip) between
                         the program and the board: lay out
                         ROOT/class/tty/NAME/device/latency_timer, NAME the
                         last component of the terminal's path, holding
                         --latency-ms, and hold every reply of at most 62
                         bytes (one FTDI packet) for the milliseconds that
                         file holds when the reply is ready (read at every
                         reply; a longer reply goes out at once). This is
                         the worst case of a free-running timer: on a real
                         adapter a reply waits 0 to N ms. With --log each
                         line ends in " timer N" (the milliseconds its reply
                         met; "timer N, not held" for a longer reply). The
                         program finds the file with ZENDRIK_SYSFS=ROOT
  --latency-ms N         the adapter's latency timer at start (default 16,
                         0 to 255; needs --sysfs)
  --babble               answer the first "90" with noise (no CR) in front
                         of the identification, like a board just powered on
  -h, --help             this text
      --version          print the version

A PATTERN is a command without its CR ("4  5", "40"); a trailing * matches
any continuation ("2 *"); @N hits only the N-th command that matches
("90@1"). Only commands that arrive at the right speed are counted. The
first rule (in order given) that hits a command decides; a command that a
rule hits does not reach the chip, so it changes nothing.

Bad arguments print a message and exit with status 2.

Commands and replies (numbers are split on blanks, so "9  0" is bank 0):
  90                  )" + ident + R"(
  90 1                the firmware text
  88 0, 88 1, 79, 80  OK (also with no chip)
  0 1, 0 2, 0 3       socket ID queries; 0 0, 0 4 board ID queries (Xres,
                      power cycle). The chip's silicon ID when it sits on
                      that path and the query is the one the device table
                      names for it; otherwise 0000 (always 0000 with none)
  7                   erase: all flash FF, all protection 00; OK
  9 B                 select bank B: OK for 0..3 (on every chip), else ER
  20..27 DATA         store 8 bytes in RAM page bytes 8i..8i+7: OK only for
                      exactly 16 hex digits (either case), else ER and
                      nothing stored
  40..47              RAM page bytes 8i..8i+7 as 16 hex digits
  2 BLOCK FAMILY      program the RAM page into BLOCK of the selected bank:
                      OK when the block and the bank exist on the chip and
                      FAMILY is the chip's family code, else ER
  4 BLOCK             load BLOCK of the selected bank into the RAM page:
                      OK / ER as for 2
  8 0 (families 0, 5), 8 1 (1), 8 2 (2)
                      the 64 page bytes become the protection bytes: OK
  8 3 (family 3)      page bytes 0..31 become the selected bank's 32
                      protection bytes: OK. Two-bank chips (CY8C24794,
                      CY8C24894) accept the selects of banks 2 and 3 and
                      their page lines and 8 3 commits with OK, but drop
                      those protection bytes: the chip has no such bank.
                      While bank 2 or 3 is selected on such a chip, page
                      lines are OK even when their data is empty, short or
                      not hex (nothing is stored): a toolchain file holds
                      no protection bytes for banks the chip lacks.
                      Blocks (2, 4) of a bank the chip lacks answer ER.
                      A commit digit that is not the chip's answers ER.
  6 F                 checksum: the 16-bit sum of every flash byte of all
                      banks, 4 upper-case hex digits; ER unless F is the
                      chip's family code
  anything else       ER
With --device none every chip command (7, 9, 2, 4, 8, 6) answers ER; the
RAM page belongs to the board and works without a chip.

Protection bytes are only stored; they do not stop reads or writes. A
fresh chip is erased (flash FF, protection 00); the selected bank starts at
0 and keeps its value until the next 9.
)";
}

}  // namespace zendrik
