// What the two Windows files of the platform's calls share: the lookup of a
// descriptor's handle, made so that the C runtime never ends the process
// over a descriptor that is not open (platform_windows_process.cpp).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

// The runtime's handle of a descriptor, as _get_osfhandle tells it but with
// the runtime's invalid-parameter handler quieted: -1 for a descriptor that
// is not open (or negative), -2 for a standard descriptor with no stream.
intptr_t runtime_handle(int descriptor);

// The handle of an open descriptor; INVALID_HANDLE_VALUE for one that is
// not open, and for a standard descriptor with no stream (-2).
HANDLE handle_of(int descriptor);
