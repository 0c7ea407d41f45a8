// The commands (commands.cpp).
#pragma once

#include "executor/run.h"

// execute_command: performs the command at index `command`.
void execute_command(run_record& run, int command);
