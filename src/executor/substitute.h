// Substitution (substitute.cpp): the `s` command.
#pragma once

#include "executor/run.h"

// substitute: 1 when the `s` command replaced at least one match.
int substitute(run_record& run, int command);
