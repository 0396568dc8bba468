#pragma once
// Keeping a started program's windows minimised and not activated, where the
// display allows it (X11 with a window manager).
#include <sys/types.h>

#include <string>

// Watches, without blocking the caller, for 20 seconds for the windows of process pid
// (started from the executable program) and its descendants, and for new windows of
// programs from the same folder (an instance it handed its document to), minimises
// each and gives the focus back to the window that held it. Does nothing without an
// X display.
void KeepMinimizedAndInactive(pid_t pid, const std::string& program);
