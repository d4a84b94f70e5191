#pragma once

// On Windows, brings the log of a run started from a terminal (cmd,
// PowerShell) into that terminal's console. Elsewhere it does nothing.
//
// Why: Vemtor is a GUI-subsystem program, so that a double-click opens no
// console window; but Windows then gives a run started from a terminal
// without redirection neither the terminal's console nor a standard error,
// and SDL, which writes its log with fprintf(stderr), loses every line.
class ParentConsole {
  public:
    // Call first in main, before anything logs. A standard error that goes
    // somewhere already (a console, a file, a pipe, NUL) is left as it is,
    // and so is a run whose parent has no console (a double-click).
    static void attachWhenNoStandardError();
};
