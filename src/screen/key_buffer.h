// SPDX-License-Identifier: GPL-2.0-only
// key_buffer.h - keys typed ahead, kept in order until readKey takes them.
//
// Bounded like the classic PC keyboard buffer: KEY_BUFFER_SIZE keys; a key typed while it is
// full is dropped, so a held key cannot pile up minutes of redraws.
#pragma once

#include <string_view>

inline constexpr int KEY_BUFFER_SIZE = 15;

// Appends a key string of one or two bytes; false (and nothing kept) when the buffer is full.
bool pushKey(std::string_view key);
// Takes the oldest key into the one-key view buffer; empty when there is none.
std::string_view popKey();
int pendingKeyCount();
void clearKeys();
