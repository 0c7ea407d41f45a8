// Pattern compiler (to be written).
#include "pattern/pattern.h"

int16_t group_count = 0;

int compile_pattern(int destination, unsigned char delimiter) {
  (void)destination;
  (void)delimiter;
  return POSITION_FAIL;
}
