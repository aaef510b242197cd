// SPDX-License-Identifier: GPL-2.0-only
// headless.h - control of the headless backend, for tests.
//
// Keys come from a script, the clock moves only when read, and endProgram throws ProgramEnded
// instead of ending the process, so a test can run the explorer and then read the frame
// (screenState in frame.h) and the text grid.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Thrown by endProgram (status 0) under the headless backend.
struct ProgramEnded {
  int status;
};

// Thrown when the explorer waits for a key and the script has none left.
struct ScriptEnded {};

// Forgets the script, the key buffer and the counters; the clock goes back to 0 with step 0.
void headlessReset();
// Appends key strings to the script. Each is handed over when the explorer asks for a key and
// the key buffer is empty; an empty string makes exactly one readKey come back empty.
void headlessScript(std::initializer_list<std::string_view> keys);
void headlessScriptKey(std::string_view key);
// The clock reads `seconds` next and advances by `step` after every reading, starting again at
// 0 at midnight (86400 s).
void headlessSetClock(double seconds, double step);
// How often the backend was asked to present during drawing (backendTick).
long headlessTickCount();
// How many script entries are still unread.
std::size_t headlessScriptLeft();
