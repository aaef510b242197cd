// SPDX-License-Identifier: GPL-2.0-only
// A file of a room that includes DOOR_HEADER: the door tests build it with a room's include
// paths and expect it to build only where the room may use that header.
#include DOOR_HEADER

int doorCheck() {
  return 0;
}
