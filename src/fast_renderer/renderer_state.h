// renderer_state.h - the fast renderer's one record: its caches and its scratch.
//
// Nothing of it is allocated: it is one static record, sized for the deepest picture.
#pragma once

#include <atomic>

#include "blocks.h"
#include "heading_cache.h"
#include "render_walk.h"
#include "thread_split.h"

struct FastRenderer {
  HeadingCache headingCache;
  BlockPool blocks;
  BlockWork blockWork[2];  // per drawing thread
  // Read by the second thread too; lives until the picture is done.
  alignas(64) WalkConstants constants;
  LaterPart laterPart;
  Worker worker;
  int threads;  // 1, or 2 once the second thread runs
  // Backwards: set by the later part once it has decided every pixel (backwards_walk.h).
  alignas(64) std::atomic<bool> laterPartCoversScreen{false};
};

extern FastRenderer renderer;
