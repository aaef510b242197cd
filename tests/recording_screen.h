// SPDX-License-Identifier: GPL-2.0-only
// recording_screen.h - the recording fake of the screen services (recording_screen.cpp).
//
// Linked instead of the real screen, it turns each call into {name, numeric arguments, text}.
// Keys come from a queue the test fills, the clock advances one second per reading, and
// endProgram throws.
#pragma once

#include <deque>
#include <string>
#include <vector>

struct ScreenCall {
  std::string name;
  std::vector<float> args;
  std::string text;
};

// Thrown by the fake readKey when the queue is empty, and by the fake endProgram.
struct FakeKeysEnded {};
struct FakeProgramEnded {};

extern std::vector<ScreenCall> screenCalls;
// When false, calls are only counted: a walk of 21 million figures would not fit otherwise.
extern bool screenRecording;
extern long drawingCallCount;
// Called at every drawing operation, after it has been recorded; lets a test look at the
// explorer's state (CurrentNode) at the moment of each figure.
extern void (*drawingHook)();
extern std::deque<std::string> fakeKeys;
void resetRecordingScreen();
