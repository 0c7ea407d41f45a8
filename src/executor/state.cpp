// The executor's state: its buffers and its record, which every part of the
// executor reads and writes. Only definitions live here, so that no part of
// the executor depends on the one that walks the script.
#include "executor/executor.h"

unsigned char hold_space[SPACE_SIZE];
unsigned char work_buffer[SPACE_SIZE];
cycle_state cycle;
