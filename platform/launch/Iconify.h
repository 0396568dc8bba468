#pragma once
// Keeping a started program's windows minimised and not activated, where the
// display allows it (X11 with a window manager).
#include <sys/types.h>

// Watches, without blocking the caller, for the first windows of process pid and its
// descendants for up to 20 seconds, minimises each and gives the focus back to the
// window that held it. Does nothing without an X display.
void KeepMinimizedAndInactive(pid_t pid);
