// Real-mode memory, far pointers and DOS memory blocks.

#include <gtest/gtest.h>

#include "pc/devices/memory.h"
#include "pc/dos/dos_memory.h"

using namespace pc;

TEST(FarPtr, StepsAndLinearAddresses) {
  EXPECT_EQ((FarPtr{0x1234, 0x0010}).linear(), 0x12350u);
  EXPECT_EQ((FarPtr{0x2000, 0xFFFF}).next(), (FarPtr{0x3000, 0x0000}));
  EXPECT_EQ((FarPtr{0x2000, 0x0005}).next(), (FarPtr{0x2000, 0x0006}));
  EXPECT_EQ((FarPtr{0xF000, 0xFFFF}).next().linear(), 0x00000u + 0x0000);  // wraps at 1 MiB
  EXPECT_EQ((FarPtr{0x2000, 0xFFFF}) + 2, (FarPtr{0x2000, 0x0001}));       // offset arithmetic
  EXPECT_EQ((FarPtr{0x1000, 0x1234}).normalized(), (FarPtr{0x1123, 0x0004}));
}

TEST(Memory, WordsAreLittleEndian) {
  Memory m;
  m.write16({0x100, 0}, 0x0102);
  EXPECT_EQ(m.read8({0x100, 0}), 0x02);
  EXPECT_EQ(m.read8({0x100, 1}), 0x01);
  EXPECT_EQ(m.read16({0x100, 0}), 0x0102);
}

// Each machine's memory starts zero, also the ones made after the first,
// whose block the process keeps: what one machine wrote, the next never sees.
TEST(Memory, EveryMachineStartsWithZeroedMemory) {
  for (int round = 0; round < 3; ++round) {
    Memory m;
    for (uint32_t a : {0x00000u, 0x00400u, 0x9FFFFu, 0xF0000u, 0xFFFFFu}) {
      EXPECT_EQ(m.read_linear(a), 0) << "machine " << round << " at " << std::hex << a;
      m.write_linear(a, 0xA5);
    }
  }
  // Two at once have memories of their own.
  Memory a, b;
  a.write_linear(0x1234, 0x5A);
  EXPECT_EQ(b.read_linear(0x1234), 0);
}

TEST(DosMemory, FirstFitAndRealExhaustion) {
  DosMemory dm(0x1000);
  EXPECT_EQ(dm.largest_free(), 0x9000u);
  EXPECT_FALSE(dm.allocate(0));
  auto a = dm.allocate(0x100);
  auto b = dm.allocate(0x200);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, 0x1000);
  EXPECT_EQ(*b, 0x1100);
  EXPECT_TRUE(dm.free(*a));
  EXPECT_FALSE(dm.free(*a));
  EXPECT_EQ(*dm.allocate(0x80), 0x1000);  // the freed hole comes first
  EXPECT_FALSE(dm.allocate(0x9000));      // more than is left
  EXPECT_EQ(dm.allocate(0x9000).error(), pc::DosError::insufficient_memory) << "DOS error 8";
  auto rest = dm.allocate(dm.largest_free());
  ASSERT_TRUE(rest);
  EXPECT_FALSE(dm.allocate(0x81));
  EXPECT_TRUE(dm.allocate(0x80));      // what is left of the hole
  EXPECT_FALSE(dm.resize(*b, 0x300));  // the next block is in the way
  EXPECT_TRUE(dm.resize(*b, 0x100));
}
