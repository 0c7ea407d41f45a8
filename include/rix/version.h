/* The version of the rix library these headers belong to, for C and C++.
   rix_version() (C) and rix::version() (C++) give the version of the
   library a program runs with, which may be a later one of the same major
   version. */
#ifndef RIX_VERSION_H
#define RIX_VERSION_H

#define RIX_VERSION_MAJOR 1
#define RIX_VERSION_MINOR 0
#define RIX_VERSION_PATCH 0

/* The calls that the shared library exports. */
#if defined(_WIN32)
#define RIX_API
#elif defined(__GNUC__)
#define RIX_API __attribute__((visibility("default")))
#else
#define RIX_API
#endif

#endif
