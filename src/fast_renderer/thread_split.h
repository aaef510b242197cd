// SPDX-License-Identifier: GPL-2.0-only
// thread_split.h - a deep picture drawn by two threads.
//
// Replaces walking the whole tree on one thread: this thread walks from the root up to the
// level-3 node on branches 2, 2, 2 (about half the nodes); the second thread walks from there to
// the end and draws into the screen's overlay, which is merged over the frame. Only the order in
// which figures touch a pixel decides its colour, and every figure of the later part comes after
// every figure of the earlier part, so the merged frame is the one a single walk draws. Proven
// equal by tests/picture_identity_test.cpp (deep pictures are split) and
// the FastRenderer tests there (the same pictures on one thread).
#pragma once

#include <atomic>

#include "explorer.h"
#include "figures.h"

inline constexpr int SPLIT_LEVEL = 3;
inline constexpr int SPLIT_BRANCH = 2;
// Pictures from this level down are split; smaller ones are not worth a second thread.
inline constexpr int SPLIT_FROM_NIV = 9;

// Whether the node about to be placed at `level` is where the later part starts.
inline bool atSplit(int level, const int* cursor) {
  return level == SPLIT_LEVEL && cursor[1] == SPLIT_BRANCH && cursor[2] == SPLIT_BRANCH &&
         cursor[3] == SPLIT_BRANCH;
}

// The path of the second thread's walk; on cache lines of its own, as the two threads write
// their paths at the same time.
struct alignas(64) LaterPart {
  NodeTable nodeTable;
  CurrentNode currentNode;
  float branchCursor[MAX_LEVEL + 1];
  float currentLevel;
};

// The second thread: it waits for a picture's later part and walks it into the overlay.
struct alignas(64) Worker {
  std::atomic<unsigned> posted{0};
  std::atomic<unsigned> done{0};
  void (*job)() = nullptr;
  bool started = false;
};

// Starts the second thread, once per process.
void startWorker(Worker& worker);
// Hands the later part of the picture to the second thread; the path table must hold the
// path of the root (the second thread copies it).
template <FigureKind F>
void startLaterPart();
// Waits for the later part, merges its overlay over the frame and takes over its path: the
// explorer's path table and CurrentNode end as a single walk leaves them.
void finishLaterPart();
