// SPDX-License-Identifier: GPL-3.0-or-later
// Linux's no-replace rename, which Emscripten's C library lacks: declared here for code built
// for the page, and answered with EINVAL (huewiden_entry.cpp), which tells a caller that the
// file system has no such rename so that it takes its hard-link way instead.
#pragma once

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif

#ifdef __cplusplus
extern "C"
#endif
    int
    renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
