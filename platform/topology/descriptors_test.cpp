#include "platform/topology/descriptors.h"

#include <gtest/gtest.h>

namespace plat::topo {
namespace {

TEST(DescriptorsTest, ConfigurationCountsInterfacesEndpointsAndTotalLength) {
  std::vector<uint8_t> c = ConfigDescriptorBuilder(1, 0x80, 50)
                               .Interface(0, 0, 0x08, 0x06, 0x50)
                               .Endpoint(0x81, 0x02, 512, 0)
                               .Endpoint(0x02, 0x02, 512, 0)
                               .Interface(0, 1, 0x08, 0x06, 0x50)  // alternate: not counted
                               .Endpoint(0x83, 0x03, 8, 4)
                               .Build();
  ASSERT_EQ(c.size(), 9u + 9 + 7 + 7 + 9 + 7);
  EXPECT_EQ(c[2] | (c[3] << 8), static_cast<int>(c.size()));
  EXPECT_EQ(c[4], 1);      // bNumInterfaces
  EXPECT_EQ(c[9 + 4], 2);  // bNumEndpoints of the first interface
  EXPECT_EQ(c[32 + 4], 1);
  std::vector<PipeInfo> pipes = PipesOfConfiguration(c);
  ASSERT_EQ(pipes.size(), 2u);
  EXPECT_EQ(pipes[0].endpointDescriptor[2], 0x81);
  EXPECT_EQ(pipes[1].endpointDescriptor[2], 0x02);
  EXPECT_EQ(pipes[1].endpointDescriptor[4] | (pipes[1].endpointDescriptor[5] << 8), 512);
}

TEST(DescriptorsTest, PipeWalkStopsAtMalformedDescriptors) {
  std::vector<uint8_t> c = ConfigDescriptorBuilder().Interface(0, 0, 0xFF, 0, 0).Build();
  c.insert(c.end(), {0, 5, 0x81, 2, 0, 2, 0});  // bLength 0 must not stall the walk
  c[2] = static_cast<uint8_t>(c.size());
  EXPECT_TRUE(PipesOfConfiguration(c).empty());
  std::vector<uint8_t> cut = ConfigDescriptorBuilder().Interface(0, 0, 0xFF, 0, 0).Build();
  cut.insert(cut.end(), {7, 5, 0x81});  // runs past the end
  EXPECT_TRUE(PipesOfConfiguration(cut).empty());
}

TEST(DescriptorsTest, StringAndLanguageDescriptors) {
  std::vector<uint8_t> s = MakeStringDescriptor(std::string("AB"));
  EXPECT_EQ(s, (std::vector<uint8_t>{6, 3, 'A', 0, 'B', 0}));
  EXPECT_EQ(StringDescriptorText(s), "AB");
  EXPECT_EQ(MakeLanguageDescriptor({0x0409, 0x0804}),
            (std::vector<uint8_t>{6, 3, 0x09, 0x04, 0x04, 0x08}));
  // UTF-8 text gives its UTF-16 units; other bytes stand for themselves.
  EXPECT_EQ(MakeStringDescriptor(std::string("\xE4\xBC\x98\xE7\x9B\x98")),
            (std::vector<uint8_t>{6, 3, 0x18, 0x4F, 0xD8, 0x76}));
  EXPECT_EQ(MakeStringDescriptor(std::string("\xE9t\xE9")),
            (std::vector<uint8_t>{8, 3, 0xE9, 0, 't', 0, 0xE9, 0}));
  // The text of a descriptor is UTF-8 again.
  EXPECT_EQ(StringDescriptorText({6, 3, 0x18, 0x4F, 0xD8, 0x76}), "\xE4\xBC\x98\xE7\x9B\x98");
  EXPECT_EQ(StringDescriptorText({4, 3, 0xE9, 0}), "\xC3\xA9");
  // bLength is one byte: a long text is cut to 126 characters.
  EXPECT_EQ(MakeStringDescriptor(std::string(200, 'x')).size(), 254u);
}

TEST(DescriptorsTest, HubDescriptorMasksCoverThePorts) {
  std::vector<uint8_t> four = MakeHubDescriptor(4, 0x0009);
  EXPECT_EQ(four.size(), 9u);
  EXPECT_EQ(four[0], 9);
  EXPECT_EQ(four[1], 0x29);
  EXPECT_EQ(four[2], 4);
  EXPECT_EQ(four[3] | (four[4] << 8), 0x0009);
  std::vector<uint8_t> twelve = MakeHubDescriptor(12);
  EXPECT_EQ(twelve.size(), 11u);  // 13 mask bits: two bytes each
}

TEST(DescriptorsTest, DeviceDescriptorLayout) {
  DeviceDescriptorFields f;
  f.vendorId = 0x1234;
  f.productId = 0xABCD;
  f.bcdDevice = 0x0102;
  f.serialIndex = 3;
  auto d = MakeDeviceDescriptor(f);
  EXPECT_EQ(d[0], 18);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(d[8], 0x34);
  EXPECT_EQ(d[9], 0x12);
  EXPECT_EQ(d[10], 0xCD);
  EXPECT_EQ(d[11], 0xAB);
  EXPECT_EQ(d[16], 3);
  EXPECT_EQ(d[17], 1);
}

}  // namespace
}  // namespace plat::topo
