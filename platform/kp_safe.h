// Safe mode (-P): what a PostScript program may do with files when the
// person who runs kr does not trust it.
//
// The rules live here, in C, and nothing a program does reaches them: the
// command line switches safe mode on and names what may be read and where
// pages go; the file operators, the font and library search, the printers'
// output and the screen file ask before they touch a file.  Outside safe
// mode every question is answered yes, but one (below).
//
// Under safe mode a program may read only the files named on the command
// line and the files inside the allowed folders (the library and font
// search path, and every -P<dir>), judged by their real path: symbolic
// links and ".." are resolved first, so a link or a climb out of an
// allowed folder is refused.  It may write only the outputs the command
// line gave (-sOutputFile=, -sSCREENFILE=), which the devices write; it may
// not open files for writing itself, delete or rename files, or start
// commands.  Outside safe mode a program may send its pages to a file of
// its choice, but a command only the command line names ever runs.
#pragma once

#include <cstddef>

// Switches safe mode on for the rest of the process.  There is no way back.
void kp_safe_enable();
bool kp_safe_enabled();

// A folder whose files (and those of its subfolders) may be read.  Folders
// are recorded whether or not safe mode is on yet, so the order of the
// switches does not matter; one that does not exist (yet) is looked at
// again at each check.
void kp_safe_allow_dir(const char* dir, size_t length);
// Every folder of a list separated by ':' or ';'.
void kp_safe_allow_dir_list(const char* list);
// A file named on the command line (relative to the current folder).
void kp_safe_allow_file(const char* name);
// An output the command line names: a file name, a page-number pattern,
// "-" or "|command".
void kp_safe_allow_output(const char* destination);

// May the file be read?  Outside safe mode always.  Under it the real path
// must be an allowed file or lie inside an allowed folder; a name whose
// real path cannot be told (its folder does not exist) is refused, so a
// refusal says nothing about what lies outside.  When `resolved` is given,
// it receives the name to open: the real path under safe mode (so that
// what is opened is what was checked), else the name itself; a name that
// does not fit `size` is refused.
bool kp_safe_may_read(const char* name, char* resolved = nullptr, size_t size = 0);
// May a device write this output (a page file, a pattern, "-", a pipe)?
// Under safe mode only what the command line gave; a pipe ("|command")
// only when the command line gave it, with or without safe mode.
bool kp_safe_may_write_output(const char* destination);
// May a program open a file for writing, delete or rename files?  Not
// under safe mode.
bool kp_safe_may_change_files();
