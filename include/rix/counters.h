// What the fast paths of a run did, so that a test can show that one ran:
// the one list of the counters. rix::Counters (rix.h), the counters of a
// run's record, the sum of the pieces of a run edited in pieces and the
// tests that go over every counter are all made from it, so a new counter
// is one more line here and nowhere else.
//
// RIX_COUNTERS(X) calls X(name, meaning) once per counter, in this order
// (ORDER COUNTERS). Every counter counts lines or texts, never blocks, so
// that it adds up over the pieces of an input: a run in pieces counts what
// the same run in one piece counts (save pieces_in_parallel itself, and
// piece_border_bytes, the bytes only the cutting of pieces reads), except
// where the input ahead decides what is passed over: a line that runs
// across two blocks of the input, or lines that all hold a literal, which
// make the passing wait, are the cycle's.
#pragma once

#define RIX_COUNTERS(X)                                                                       \
  X(lines_passed, "lines passed over without a cycle")                                        \
  X(translations_by_arithmetic, "texts that `y` translated sixteen bytes at a time")          \
  X(plain_string_substitutions, "`s` done without the matcher")                               \
  X(pieces_in_parallel, "pieces of one input edited on several threads")                      \
  X(run_substitutions, "`s` of runs of one character or set, without the matcher")            \
  X(runs_packed, "texts whose runs a `s///g` packed, 32 bytes a step")                        \
  X(lines_selected, "lines of a select of many literals, scanned once")                      \
  X(piece_border_bytes, "bytes of a file read to find where its pieces end")                 \
  X(lines_replaced_in_bulk, "lines whose plain strings a `s///g` replaced in one search of a block")

