// Parallel runs (parallel.cpp): one input edited in pieces on several
// threads, written in input order.
#pragma once

#include "executor/run.h"

// run_in_pieces: when the program and the input allow it, edits the one
// input, opened already in run.input, in pieces on several threads and
// writes their output in input order, exactly as one run would; true when
// it did (the input is then closed), false when the input is to be read in
// one piece.
bool run_in_pieces(run_record& run);
