// SPDX-License-Identifier: GPL-2.0-only
// fast_renderer.h - the door of the fast renderer, called by the explorer's walk.
//
// The fast renderer draws exactly the picture the plain walk draws, node for node the same
// floats and pixel for pixel the same frame, much faster: one cosine and sine per distinct
// heading instead of per node, the deepest levels settled in blocks from precomputed pixel
// offsets, and deep pictures split between two drawing threads. It leaves NodeTable,
// CurrentNode, branchCursor and currentLevel as the plain walk leaves them.
#pragma once

// Draws the whole tree of the current settings and returns true, or returns false having drawn
// nothing where it does not apply: the screen draws no pixels itself, or the picture has more
// distinct headings than the cache holds.
bool drawTreeFast();

// Starts the second drawing thread once, where the machine has a second core (at start-up: a
// thread is not started while pictures are drawn).
void startFastRenderer();

// For tests and benchmarks: how many threads draw (1 or 2; 2 only once started), and smaller
// pools than the built-in ones (0 keeps the built-in size), so that every fallback runs.
void setFastRendererThreads(int threads);
void setFastRendererLimits(int headingCapacity, int blockPool);
// For tests: only the loops that take one figure at a time, as on a processor without wider
// ones (false: the widest the machine has).
void setFastRendererNarrowLoops(bool narrow);
// For tests: when a block drawn with few pixels left makes the grid of its heading's nodes:
// NODE_GRIDS_IN_USE once the searches without it have spent about what it costs on that
// heading's blocks, or at once, or never. And a backwards walk that stops after `blocks` blocks
// drawn on one thread (0: it does not stop), with the blocks the last picture drew so on the main
// thread.
enum NodeGrids { NODE_GRIDS_IN_USE, NODE_GRIDS_AT_ONCE, NODE_GRIDS_NEVER };
void setFastRendererNodeGrids(NodeGrids when);
void setFastRendererBlockStop(unsigned blocks);
// For tests: how many lists of a block's undecided nodes the record of drawn blocks hands out in
// turn (1 up to the built-in count; 0 keeps that), so that lists are taken back from entries.
void setFastRendererBlockLists(int lists);
unsigned fastRendererBlocksDrawn();
// For tests: how many subtrees of blocks the last picture found drawn before on the main thread,
// and subtrees looked up as if the headings of their roots had one direction, so that subtrees
// that differ meet in the record (false: by the directions of their headings).
unsigned fastRendererSubtreesFound();
void setFastRendererOneDirection(bool one);
