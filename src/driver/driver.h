// The driver: the command line and the order of compiling and input. It is
// the top floor: the run's exit and error routines it uses stand in
// base/run.h, beneath every part.
#pragma once

// The whole program: option scan, compile, input phase. Returns the exit
// status (or does not return, when the run ends inside).
int rix_main(int argument_count, char** argument_vector);

// Puts every global of every part back to its start value, so that one
// process can run the program more than once (the fuzz harness does).
void reset_all_state();
