// The stack snapshot's bounds: the frames past QFCRASH_MAX_FRAMES are not taken, and a frame
// whose symbol name no longer fits the snapshot's names keeps its pc without a symbol, while a
// name already kept is shared by every frame it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "analytics/crash/async/QFStackSnapshot.h"

namespace {

qfcrash_symbol_result Symbol(uint64_t start, const std::string& name) {
  qfcrash_symbol_result symbol = {};
  symbol.found = true;
  symbol.start = start;
  snprintf(symbol.name, sizeof symbol.name, "%s", name.c_str());
  return symbol;
}

// A name of the longest length kept, distinct for each i.
std::string LongName(int i) {
  std::string name = "name_" + std::to_string(i) + "_";
  name.resize(QFCRASH_SYMBOL_NAME_MAX, 'x');
  return name;
}

TEST(QFStackSnapshotTest, ANameThatNoLongerFitsLeavesItsFrameWithoutASymbol) {
  auto snapshot = std::make_unique<qfcrash_stack_snapshot>();
  qfcrash_stack_snapshot_clear(snapshot.get());
  // Longest names, each with its terminator, fill the names exactly.
  const int fitting = static_cast<int>(QFCRASH_STACK_NAME_BYTES / (QFCRASH_SYMBOL_NAME_MAX + 1));
  for (int i = 0; i < fitting; ++i) {
    qfcrash_symbol_result symbol = Symbol(0x1000 + i * 0x100, LongName(i));
    ASSERT_TRUE(qfcrash_stack_snapshot_add(snapshot.get(), 0x1000 + i * 0x100 + 8, &symbol));
  }
  EXPECT_EQ(snapshot->names_used, QFCRASH_STACK_NAME_BYTES);
  // A new name: the frame is kept with its pc alone.
  qfcrash_symbol_result fresh = Symbol(0x900000, "fresh");
  ASSERT_TRUE(qfcrash_stack_snapshot_add(snapshot.get(), 0x900010, &fresh));
  // A name kept before (recursion): the frame shares it.
  qfcrash_symbol_result again = Symbol(0x1000, LongName(0));
  ASSERT_TRUE(qfcrash_stack_snapshot_add(snapshot.get(), 0x1020, &again));
  // A pc no image names.
  ASSERT_TRUE(qfcrash_stack_snapshot_add(snapshot.get(), 0xdead, nullptr));

  ASSERT_EQ(snapshot->frame_count, fitting + 3);
  for (int i = 0; i < fitting; ++i) {
    const qfcrash_stack_frame& frame = snapshot->frames[i];
    ASSERT_TRUE(frame.has_symbol) << i;
    EXPECT_EQ(frame.symbol_start, 0x1000u + i * 0x100);
    EXPECT_EQ(qfcrash_stack_snapshot_name(snapshot.get(), &frame), LongName(i));
  }
  const qfcrash_stack_frame* rest = snapshot->frames + fitting;
  EXPECT_EQ(rest[0].pc, 0x900010u);
  EXPECT_FALSE(rest[0].has_symbol);
  EXPECT_EQ(rest[1].pc, 0x1020u);
  ASSERT_TRUE(rest[1].has_symbol);
  EXPECT_EQ(rest[1].symbol_start, 0x1000u);
  EXPECT_EQ(qfcrash_stack_snapshot_name(snapshot.get(), &rest[1]), LongName(0));
  EXPECT_EQ(rest[2].pc, 0xdeadu);
  EXPECT_FALSE(rest[2].has_symbol);
}

TEST(QFStackSnapshotTest, TheInnermostFramesAreKeptUpToTheBound) {
  auto snapshot = std::make_unique<qfcrash_stack_snapshot>();
  uint64_t addresses[QFCRASH_MAX_FRAMES + 40];
  for (size_t i = 0; i < sizeof addresses / sizeof addresses[0]; ++i) addresses[i] = 0x5000 + i;
  qfcrash_image_list images;
  qfcrash_nasync_image_list_init(&images);  // empty: no address is named
  qfcrash_symbol_cache cache;
  qfcrash_symbol_cache_clear(&cache);
  qfcrash_stack_snapshot_take_addresses(snapshot.get(), addresses, sizeof addresses / sizeof addresses[0],
                                        &images, &cache);
  ASSERT_EQ(snapshot->frame_count, QFCRASH_MAX_FRAMES);
  for (int i = 0; i < QFCRASH_MAX_FRAMES; ++i) {
    EXPECT_EQ(snapshot->frames[i].pc, addresses[i]);
    EXPECT_FALSE(snapshot->frames[i].has_symbol);
  }
  EXPECT_FALSE(qfcrash_stack_snapshot_add(snapshot.get(), 0x9000, nullptr));
  EXPECT_EQ(snapshot->frame_count, QFCRASH_MAX_FRAMES);
  qfcrash_nasync_image_list_free(&images);
}

}  // namespace
