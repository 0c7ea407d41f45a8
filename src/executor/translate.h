// Applying a `y` table (translate.cpp).
#pragma once

#include "executor/run.h"

// apply_translation: translates the `end` bytes of `text`, a buffer of
// `capacity` bytes whose bytes past the text may be overwritten; counts the
// text's `lines` as translated by arithmetic when they are.
void apply_translation(run_record& run, unsigned char* text, int end, int capacity, const translation_plan& plan,
                       const unsigned char* table, int64_t lines);
