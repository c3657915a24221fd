// The texts the program writes outside its screen: the help of --help and
// the warnings and causes that go to standard error.
#ifndef QUILLBOX_RUN_HELP_H_
#define QUILLBOX_RUN_HELP_H_

#include <cstring>
#include <string>
#include <string_view>

#include "base/shown.h"

namespace quillbox {

/// What `quillbox --help` prints on standard output.
inline constexpr std::string_view kHelpText =
    "Usage: quillbox [OPTION]... /I LOG [/I LOG]... /O REPORT\n"
    "   or: quillbox /M\n"
    "Reads a Spitfire BBS callers log, shows each upload on an 80x25 screen\n"
    "and writes an upload listing, grouped by uploader, to REPORT.\n"
    "\n"
    "  /I LOG      the callers log to read (plain, gzip, xz or bzip2); each\n"
    "              further /I LOG is read after it, as one log\n"
    "  /O REPORT   the listing to write; it replaces the old one only once\n"
    "              it is complete\n"
    "  /M          ask for both names at prompts on the screen\n"
    "  -           as LOG, standard input; as REPORT, standard output (no\n"
    "              screen is drawn then); a file named - is ./-\n"
    "\n"
    "Options, before the switches:\n"
    "  -q, --quiet  draw no screen and write nothing on standard output but\n"
    "               a report sent there; never wait for a key (cron,\n"
    "               systemd); diagnostics still go to standard error\n"
    "  --since=DATE, --until=DATE\n"
    "               list only the uploads of those days (inclusive): DATE\n"
    "               is YYYY-MM-DD, today, yesterday or \"N days ago\"; an\n"
    "               upload's day is the date on its call's caller line or\n"
    "               header, else the day carried from the log's opening\n"
    "               line and the calls' times past midnight\n"
    "  --listing=FORM\n"
    "               write REPORT in FORM: text (the report, the default),\n"
    "               csv or json (data for scripts, UTF-8 with LF line ends:\n"
    "               each upload with its day, time, node, log and line),\n"
    "               html (the board's web page) or ansi (a colour bulletin\n"
    "               for its callers); the layouts are in the manual page\n"
    "  --write=FORM:FILE\n"
    "               also write FILE in FORM, from the same reading of the\n"
    "               logs; may be given up to seven times. Every output is\n"
    "               put in place only once all are written: a run that\n"
    "               fails leaves each as it was\n"
    "  --title=TEXT the board's name, for the web page, the bulletin and\n"
    "               the JSON (\"Uploads\" without it)\n"
    "  --rotated    read each log's rotated logs before it, oldest first,\n"
    "               as logrotate names them (numbered or dated, plain or\n"
    "               gzip, xz or bzip2)\n"
    "  --verbose    tell on standard error which logs are read, and which\n"
    "               are left unread and why\n"
    "  --follow     once the logs are read, follow the last one as the board\n"
    "               writes it, through its rotations, showing each upload\n"
    "               and writing every output again as uploads come; q, Esc,\n"
    "               Ctrl+C or SIGTERM stop it (status 0), SIGUSR1 writes now\n"
    "  --interval=SECONDS\n"
    "               how often --follow looks at the log: 0.2 to 60 (1)\n"
    "  --state=FILE keep in FILE where the reading stands, so that the next\n"
    "               run with the same logs and window reads only what is\n"
    "               new; a state it cannot prove is read past (a warning)\n"
    "  --help       this text;  --version  the version and the licence\n"
    "\n"
    "The switches may be typed in either case. The log's lines end in CR LF\n"
    "(or CR); a log with LF alone can be mended with unix2dos.\n"
    "\n"
    "Environment:\n"
    "  QUILLBOX_THREADS=N  threads that read a large log, 1 to 256 (default:\n"
    "                      the CPUs this process may use, at most 8)\n"
    "  NO_COLOR            draw the screen without colours\n"
    "  TERM=dumb           send the screen's texts as plain text\n"
    "\n"
    "Exit status: 0 the report was written; 2 the command line could not be\n"
    "used; 130 Ctrl+C at a prompt; 128+N ended by signal N; otherwise the\n"
    "number of the error shown (5 Illegal function call, 53 File not found,\n"
    "57 Device I/O error, 61 Disk full, ...). A failure also writes one line\n"
    "to standard error.\n"
    "\n"
    "Manual: man quillbox\n";

/// What --version prints: the version, then the copyright and the licence.
inline constexpr std::string_view kVersionText =
    "QUILLBOX 3.1\n"
    "Copyright (C) 2026 the QUILLBOX developers.\n"
    "License MIT: the LICENSE file of the source, or\n"
    "/usr/share/doc/quillbox/copyright where it is installed.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

/// The warning for a log that does not open as a standard one.
inline std::string NotStandardWarning(const std::string& log_name) {
  return "quillbox: " + ShownSetting(log_name) +
         ": warning: not a standard callers log: it does not open with "
         "\"This callers log was started\"";
}

/// Added to the cause of a log error when the log's lines end in LF alone
/// (the field reader may have said so already), and how to mend it.
inline constexpr std::string_view kLfOnlyCause =
    "the log's lines end in LF alone, but a line must end in CR LF (or CR)";
inline constexpr std::string_view kLfOnlyMend =
    "convert it with unix2dos or sed 's/$/\\r/'";

/// The warning for the uploads a window of days left out for want of a day.
inline std::string UndatedWarning(const std::string& log_name, uint64_t count) {
  return "quillbox: " + ShownSetting(log_name) +
         ": warning: " + std::to_string(count) +
         (count == 1 ? " upload left out of the window: its day is not known "
                       "(no date on its call's caller line or header, and no "
                       "opening line with a date before it)"
                     : " uploads left out of the window: their day is not "
                       "known (no date on their call's caller line or "
                       "header, and no opening line with a date before "
                       "them)");
}

/// The warning for a report whose close failed once it was synced and in
/// place: the report is whole, and the run did its job.
inline std::string ReportCloseWarning(const std::string& report_name, int err) {
  return "quillbox: " + ShownSetting(report_name) +
         ": warning: the report is written and in place, but closing it "
         "failed: " +
         std::strerror(err);
}

/// The warning for an output in place whose directory could not be synced:
/// it is whole, but a power loss may still bring the old one back.
inline std::string DirectorySyncWarning(const std::string& name, int err) {
  return "quillbox: " + ShownSetting(name) +
         ": warning: written and in place, but its directory could not be "
         "synced (" +
         std::string(std::strerror(err)) +
         "): a power loss may still bring the old one back";
}

/// The warning for a file of a rewrite in place that could not be removed
/// once the new report was in place.
inline std::string LeftBehindWarning(const std::string& path, int err) {
  return "quillbox: " + ShownSetting(path) +
         ": warning: the new report is in place, but this copy made for the "
         "rewrite could not be removed (" +
         std::strerror(err) + "); it is not needed and may be deleted";
}

/// The warning for a compressed log with bytes after its data.
inline std::string TrailingGarbageWarning(const std::string& log_name) {
  return "quillbox: " + ShownSetting(log_name) +
         ": warning: decompression OK, trailing garbage ignored";
}

/// The warning for a log named twice (the same file, by any name).
inline std::string LogGivenTwiceWarning(const std::string& first,
                                        const std::string& again) {
  return "quillbox: " + ShownSetting(again) +
         ": warning: the same file as the log '" + ShownSetting(first) +
         "' named before it: its uploads are listed twice";
}

/// The warning for the last line of the last log, which has no line end
/// yet and does not read as a whole line: the board is still writing it.
inline std::string UnendedLineWarning(const std::string& shown_log,
                                      int64_t line) {
  // Appended a piece at a time: g++ 12 takes ":" + a string for a memcpy
  // that overlaps (-Wrestrict), a false alarm.
  std::string text = "quillbox: " + shown_log;
  if (line > 0) {
    text += ':';
    text += std::to_string(line);
  }
  text +=
      ": warning: the last line has no line end yet and is not whole (the "
      "board is still writing it): it is left out";
  return text;
}

/// The warning for a seam between two logs where the first ends with a
/// caller header and the next does not go on with its caller line.
inline std::string LostCallerLineWarning(const std::string& shown_before,
                                         const std::string& shown_after) {
  return "quillbox: " + shown_before +
         ": warning: it ends with a caller header whose caller line never "
         "came (lost in a rotation): " +
         shown_after + " is read from its own start";
}

/// The warning for a log read to its end whose lines end in LF alone.
inline std::string LineFeedsOnlyWarning(const std::string& log_name) {
  return "quillbox: " + ShownSetting(log_name) +
         ": warning: " + std::string(kLfOnlyCause) +
         ": it reads as one line; " + std::string(kLfOnlyMend);
}

}  // namespace quillbox

#endif  // QUILLBOX_RUN_HELP_H_
