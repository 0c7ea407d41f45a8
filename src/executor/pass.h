// Passing over the lines the script cannot act on, and the select of many
// literals (pass.cpp), as the plan's line mode says.
#pragma once

#include "executor/run.h"

// pass_unselected_lines: passes over the lines ahead that the script, as
// its plan found, cannot act on.
void pass_unselected_lines(run_record& run);
// select_line: the cycle of the line in the pattern space for a script of
// `p` commands alone (the plan's select).
void select_line(run_record& run);
