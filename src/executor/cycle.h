// The editing cycle (cycle.cpp): the lines of an input, the addresses and
// the searches of the current line.
#pragma once

#include "executor/run.h"

// run_input: runs the editing cycle over one input, opened already.
void run_input(run_record& run);

// address_selects: whether the command at `command` applies to the line.
bool address_selects(run_record& run, int command);

// match_line: match_pattern on the current line. A search that ran out of
// steps counts as no match; it is told once per input line and fails the run.
int match_line(run_record& run, int pattern, int mode);
