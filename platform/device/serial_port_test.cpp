/*
 * Checks opening ports by name, with and without an installed opener, and the events, reads and
 * settings of simulated ports. Each SimulatedSerialPorts removes its opener when destroyed, so the
 * tests do not depend on their order.
 */
#include "platform/device/serial_port.h"

#include <gtest/gtest.h>

#include "platform/base/win_types.h"
#include "platform/device/simulated_serial_port.h"

namespace plat::dev {
namespace {

TEST(SerialPortTest, NoOpenerMeansNoPort) {
  uint32_t error = 0;
  EXPECT_EQ(OpenSerialPort("COM1", &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
}

TEST(SerialPortTest, SimulatedPortsByNameOneOpenAtATime) {
  SimulatedSerialPorts ports;
  auto port = ports.Add("COM4");
  uint32_t error = 0;
  // The prefix is dropped and the rest upper-cased, so this finds the port added as COM4.
  auto opened = OpenSerialPort("\\\\.\\com4", &error);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(OpenSerialPort("COM4", &error), nullptr);
  EXPECT_EQ(error, kErrorAccessDenied);
  EXPECT_EQ(OpenSerialPort("COM5", &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);

  opened->SetCommMask(kEvRxChar);
  // The mask has to be set first, because Receive tests it only as bytes arrive.
  port->Receive("hi");
  EXPECT_TRUE(opened->CommEvent().IsSet());
  uint8_t buffer[8];
  size_t done = 0;
  ASSERT_TRUE(opened->Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(opened->Close());
  EXPECT_NE(OpenSerialPort("COM4", &error), nullptr);
}

TEST(SerialPortTest, BadLineSettingsAreRefused) {
  SimulatedSerialPort port;
  SerialSettings s;
  s.byteSize = 9;
  EXPECT_FALSE(port.SetCommState(s));
}

}  // namespace
}  // namespace plat::dev
