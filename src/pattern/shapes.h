// The searches of the pattern shapes (shapes.cpp), each for a pattern whose
// pattern_info has that shape: 1 with the match record filled, or 0, as
// search_match. Internal to the pattern engine.
#pragma once

#include "pattern/matcher.h"
#include "pattern/pattern.h"

int tail_search(matcher& m, const pattern_info& info, int start, int text_end);
int head_search(matcher& m, const pattern_info& info, int start, int text_end);
int infix_search(matcher& m, const pattern_info& info, int start, int text_end);
int mirror_search(matcher& m, const pattern_info& info, int text_end);
int prefix_search(matcher& m, const pattern_info& info, int text_end);
int greedy_search(matcher& m, const pattern_info& info, bool anchored, int start, int text_end);
