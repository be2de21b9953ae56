// Signals of the real terminal's program: SIGINT is the break key, SIGTERM and SIGHUP end the
// program, SIGWINCH asks for a redraw, crash signals restore the terminal before the default
// action. Handlers only set flags (and wake the program's waits through a self-pipe); ServiceSignals
// acts on them at a console read or write.
#pragma once

namespace halyard {

// Installs the handlers (once). SIGINT notes a break for the console (NoteBreak).
void InstallSignalHandlers();

// Acts on what the handlers noted: a termination signal ends the program through the exit
// steps with exit code 128 + the signal's number; a break while BreakChecking is on is acted on
// by the console (^C, exit code 255). Safe to call anywhere the program may end.
void ServiceSignals();

// True once after each window-size change; ResizePending only looks.
bool TakeResizeRequest();
bool ResizePending();

// Readable from a signal's arrival until the next ServiceSignals (-1 before the handlers are
// installed): the program's waits watch it, so a signal that comes just before a wait begins
// ends that wait at once instead of when it times out.
int SignalWakeFd();

// A routine that puts the terminal back using async-signal-safe calls only; run by the crash
// handlers and by a second termination signal that arrives before the first was acted on.
using EmergencyRestore = void (*)();
void SetEmergencyRestore(EmergencyRestore restore);

// Pending flags cleared (tests).
void ResetSignalState();

}  // namespace halyard
