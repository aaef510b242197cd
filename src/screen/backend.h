// SPDX-License-Identifier: GPL-2.0-only
// backend.h - the few things the frame needs from the outside world.
//
// Implemented once per backend: sdl_backend.cpp for the real window, headless_backend.cpp for
// tests. The frame calls these; nothing else does.
#pragma once

// Opens the display for the 640 x 480 frame. Where that is impossible the backend writes one
// line to standard error and ends the program with status 1.
void backendOpen();
// Called every so many drawing operations: may present the frame (at most about 60 times a
// second) and collect pending events into the key buffer.
void backendTick();
// Called when readKey finds no key: presents the frame if it changed, then waits for events
// (up to about 10 ms; any event ends the wait at once) and collects them into the key buffer.
void backendWaitForKey();
// Called before each reading of the clock, which the explorer reads again and again while it
// waits: the same as backendWaitForKey for a real display.
void backendWaitForClock();
// Local time in seconds since midnight.
double backendSecondsSinceMidnight();
// Ends the program with the given status, restoring the desktop.
[[noreturn]] void backendEnd(int status);
