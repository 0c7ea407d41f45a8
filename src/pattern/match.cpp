// Pattern matcher (to be written).
#include "pattern/pattern.h"

int match_start = REF_NONE;
int match_end = REF_NONE;
int group_start[GROUP_MAX];
int group_end[GROUP_MAX];
int backtrack_stop = REF_NONE;

int search_match(int pattern, int mode) {
  (void)pattern;
  (void)mode;
  return 0;
}
int match_pattern(int pattern, int mode) { return search_match(pattern, mode); }

void reset_pattern_state() {
  group_count = 0;
  match_start = match_end = backtrack_stop = REF_NONE;
  for (int i = 0; i < GROUP_MAX; ++i) group_start[i] = group_end[i] = REF_NONE;
}
