// SPDX-License-Identifier: GPL-2.0-only
// sdl_backend.h - what a program's main tells the SDL backend before start-up.
#pragma once

// The window's title, also used at the start of error messages.
void setProgramTitle(const char* title);

// Whether the frame is presented now and then during a drawing (it is by default); the
// benchmarks turn it off to measure what presenting costs.
void setPresentWhileDrawing(bool on);
