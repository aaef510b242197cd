// SPDX-License-Identifier: GPL-2.0-only
// services.cpp - keyboard, clock and end of the program, on top of the backend.
#include "backend.h"
#include "frame.h"
#include "key_buffer.h"

std::string_view readKey() {
  std::string_view key = popKey();
  if (!key.empty()) return key;
  backendWaitForKey();
  return popKey();
}

float secondsSinceMidnight() {
  // A program that reads the clock again and again is waiting: let the backend present the
  // frame and give the processor away meanwhile.
  backendWaitForClock();
  return static_cast<float>(backendSecondsSinceMidnight());
}

void endProgram() {
  backendEnd(0);
}
