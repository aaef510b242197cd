// SPDX-License-Identifier: GPL-2.0-only
// key_buffer.cpp - the bounded ring of typed-ahead keys.
#include "key_buffer.h"

namespace {

// Keeps keys in a circular array where pushKey fills the slot behind the newest and popKey
// advances first; count tells full from empty, as the next free slot equals first in both cases.
struct KeyRing {
  char bytes[KEY_BUFFER_SIZE][2];
  unsigned char length[KEY_BUFFER_SIZE];
  int first;
  int count;
  char taken[2];  // the key handed out last; readKey's view points here
};

KeyRing ring;

}  // namespace

bool pushKey(std::string_view key) {
  if (key.empty() || key.size() > 2 || ring.count == KEY_BUFFER_SIZE) return false;
  // With first 13 and count 4, this gives 17 % 15 = 2.
  int slot = (ring.first + ring.count) % KEY_BUFFER_SIZE;
  for (std::size_t i = 0; i < key.size(); ++i) ring.bytes[slot][i] = key[i];
  ring.length[slot] = static_cast<unsigned char>(key.size());
  ++ring.count;
  return true;
}

std::string_view popKey() {
  if (ring.count == 0) return {};
  int slot = ring.first;
  ring.first = (ring.first + 1) % KEY_BUFFER_SIZE;
  --ring.count;
  // Copied out because a later pushKey may reuse the slot while the view is held.
  ring.taken[0] = ring.bytes[slot][0];
  ring.taken[1] = ring.bytes[slot][1];
  return {ring.taken, ring.length[slot]};
}

int pendingKeyCount() {
  return ring.count;
}

void clearKeys() {
  ring.first = ring.count = 0;
}
