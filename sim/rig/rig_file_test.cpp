/*
 * Feeds INI text to the rig parser and compares the result with what the text says. One long,
 * valid text is parsed and its fields are checked section by section. A table of broken texts is
 * matched against exact error messages, line numbers included. The last tests go through real
 * files in a temporary folder, where the rig's name comes from the file's name and the bytes may
 * carry a byte order mark and CRLF line ends. Each test fills its own RigDescription, so no state
 * passes between them.
 */
#include "sim/rig/rig_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sim/storage/temp_folder_for_test.h"

namespace sim {
namespace {

// The checks below index controllers and devices in the order they stand here, so a new section
// belongs at the end of its kind. Capacities must stay whole multiples of 512 bytes, fake_capacity
// must exceed capacity, and no two entries may share a port, or the whole text is refused.
const char kGood[] = R"(; a small bench
[rig]
name = bench2
replace_ejected = yes
workgroup = LAB

[controller front]
index = 3
enhanced = no
ports = 2

[controller back]
ports = 6

[hub h1]
on = back:2
ports = 7
vid = 0x0409
pid = 0x005A
bus_powered = yes

[device s1]
kind = stick
on = h1:7
vid = 0x1111
pid = 0x2222
bcd = 0x0110
serial = ABC
inquiry_vendor = Vend
inquiry_product = Prod
capacity = 64G
removable = no
read_errors = 5, 0x10
write_errors = 7
slow = 100+20:300, 5000+1:40
fake_capacity = 128G
vanish_after = 12
slow_commands = 40
read_mbps = 20.5
write_mbps = 8
stall = 2500

[device r1]
kind = cardreader
on = front:1
card = no
card_image = sd.img
capacity = 2G

[device k]
kind = keyboard
on = front:2
product = KB

[device f1]
kind = flash
on = h1:1
model = W05
firmware = 1.2
plugged = no
serial = F1
read_errors = 9
)";

// Walks the description in the order of kGood's sections. Sizes are checked with ASSERT before an
// element is indexed, so a missing section ends the test instead of reading past the end of a
// vector.
TEST(RigFile, ParsesEverySection) {
  RigDescription d;
  std::string error;
  ASSERT_TRUE(ParseRigText(kGood, "good.ini", d, &error)) << error;
  EXPECT_EQ(d.name, "bench2");
  EXPECT_TRUE(d.replaceEjectedDrives);
  EXPECT_EQ(d.workgroup, "LAB");
  ASSERT_EQ(d.controllers.size(), 2u);
  EXPECT_EQ(d.controllers[0].hcdIndex, 3);
  EXPECT_FALSE(d.controllers[0].enhanced);
  EXPECT_EQ(d.controllers[1].hcdIndex, 1);  // by position when not given
  EXPECT_TRUE(d.controllers[1].enhanced);
  ASSERT_EQ(d.hubs.size(), 1u);
  EXPECT_EQ(d.hubs[0].at.parent, "back");
  EXPECT_EQ(d.hubs[0].at.port, 2);
  EXPECT_EQ(d.hubs[0].ports, 7);
  EXPECT_EQ(d.hubs[0].vendorId, 0x0409);
  EXPECT_TRUE(d.hubs[0].busPowered);
  ASSERT_EQ(d.devices.size(), 4u);

  const DeviceDescription& s = d.devices[0];
  EXPECT_EQ(s.kind, DeviceKind::kStick);
  EXPECT_EQ(s.identity.vendorId, 0x1111);
  EXPECT_EQ(s.identity.bcdDevice, 0x0110);
  EXPECT_EQ(s.identity.serialNumber, "ABC");
  ASSERT_EQ(s.luns.size(), 1u);
  // Capacities are stored as counts of 512-byte sectors: 64G is 64 * 2^30 bytes, which gives
  // 134217728.
  EXPECT_EQ(s.luns[0].sectorCount, (64ull << 30) / 512);
  EXPECT_EQ(s.luns[0].vendor, "Vend");
  EXPECT_FALSE(s.luns[0].removable);
  EXPECT_EQ(s.faults.readErrors.size(), 2u);
  // A bad sector is looked up by a pair whose second half is the sector number, so the hex entry
  // 0x10 is found as 16.
  EXPECT_TRUE(s.faults.readErrors.count({0, 16}));
  EXPECT_TRUE(s.faults.writeErrors.count({0, 7}));
  ASSERT_EQ(s.faults.slowRegions.size(), 2u);
  // Each region reads FIRST+COUNT:MS, so 100+20:300 covers sectors 100 to 119 with a delay of 300
  // ms. The regions keep the order of the list.
  EXPECT_EQ(s.faults.slowRegions[0].first, 100u);
  EXPECT_EQ(s.faults.slowRegions[0].count, 20u);
  EXPECT_EQ(s.faults.slowRegions[0].delayMs, 300u);
  EXPECT_EQ(s.fakeCapacitySectors, (128ull << 30) / 512);
  EXPECT_EQ(s.faults.vanishAfterCommands, 12);
  EXPECT_EQ(s.faults.commandDelayMs, 40u);
  EXPECT_DOUBLE_EQ(s.faults.readMBps, 20.5);
  EXPECT_EQ(s.faults.stallMs, 2500u);
  EXPECT_DOUBLE_EQ(s.faults.writeMBps, 8);

  const DeviceDescription& r = d.devices[1];
  EXPECT_EQ(r.kind, DeviceKind::kCardReader);
  ASSERT_EQ(r.luns.size(), 1u);
  // With card = no the reader still has its one LUN, and that LUN keeps the image name and the
  // size of the absent card.
  EXPECT_FALSE(r.luns[0].mediumPresent);
  EXPECT_EQ(r.luns[0].imageName, "sd.img");
  EXPECT_EQ(r.luns[0].sectorCount, (2ull << 30) / 512);

  EXPECT_EQ(d.devices[2].kind, DeviceKind::kKeyboard);
  EXPECT_EQ(d.devices[2].identity.product, "KB");

  const DeviceDescription& f = d.devices[3];
  EXPECT_EQ(f.kind, DeviceKind::kEmulated);
  EXPECT_EQ(f.kindWord, "flash");
  EXPECT_FALSE(f.plugged);
  // The fault keys work for an emulated kind too: read_errors lands in the faults and, like on and
  // plugged, is missing from the keys expected below.
  EXPECT_TRUE(f.faults.readErrors.count({0, 9}));
  // The emulation gets its keys in file order, placement left out.
  std::vector<std::pair<std::string, std::string>> keys{
      {"kind", "flash"}, {"model", "W05"}, {"firmware", "1.2"}, {"serial", "F1"}};
  // Comparing whole vectors checks the order as well as the content: serial must directly follow
  // firmware although plugged stands between them in the text.
  EXPECT_EQ(f.emulationKeys, keys);
}

// Messages are compared whole, so any change to the parser's wording or to the line it reports has
// to be made in this table as well.
TEST(RigFile, BrokenFilesGiveAClearError) {
  const std::string head = "[controller c]\nports = 2\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[controller c\n", "x.ini:1: a section header must end with ']'"},
      {"[gadget g]\n",
       "x.ini:1: unknown section [gadget g]; expected [rig], [controller NAME], "
       "[hub NAME] or [device NAME]"},
      {"[hub]\n", "x.ini:1: [hub] needs a name, as in [hub one]"},
      {"ports = 2\n", "x.ini:1: a key before the first section"},
      {head + "ports = 3\n", "x.ini:3: 'ports' is given twice"},
      {head + "just text\n", "x.ini:3: expected 'key = value', found 'just text'"},
      {head + "[device d]\non = c:1\n", "x.ini:3: device 'd' needs a 'kind'"},
      {head + "[device d]\nkind = toaster\non = c:1\n",
       "x.ini:4: unknown kind 'toaster'; expected stick, cardreader, flash, testdevice or "
       "keyboard"},
      {head + "[device d]\nkind = stick\non = c:3\n", "x.ini:3: 'c' has no port 3"},
      {head + "[device d]\nkind = stick\non = nowhere:1\n",
       "x.ini:3: 'd' is on 'nowhere', which is no controller or hub of this rig"},
      {head + "[device d]\nkind = stick\non = c\n", "x.ini:5: 'on' = 'c' must be PARENT:PORT"},
      {head + "[device d]\nkind = stick\n", "x.ini:3: device 'd' needs 'on = PARENT:PORT'"},
      {head + "[device d]\nkind = stick\non = c:1\ncapacity = 1000\n",
       "x.ini:6: 'capacity' = 1000 is not a whole number of sectors"},
      {head + "[device d]\nkind = stick\non = c:1\ncapacity = lots\n",
       "x.ini:6: 'capacity' = 'lots' is not a number"},
      {head + "[device d]\nkind = stick\non = c:1\nvid = 0x10000\n",
       "x.ini:6: 'vid' = 0x10000 is too large"},
      {head + "[device d]\nkind = stick\non = c:1\nplugged = maybe\n",
       "x.ini:6: 'plugged' = 'maybe' must be yes or no"},
      {head + "[device d]\nkind = stick\non = c:1\ncolour = red\n",
       "x.ini:6: unknown key 'colour' for a stick"},
      {head + "[device d]\nkind = keyboard\non = c:1\ncapacity = 1M\n",
       "x.ini:6: unknown key 'capacity' for a keyboard"},
      {head + "[device d]\nkind = stick\non = c:1\nslow = 5:10\n",
       "x.ini:6: 'slow' entries are FIRST+COUNT:MS, found '5:10'"},
      {head + "[device d]\nkind = stick\non = c:1\ncapacity = 1M\nfake_capacity = 1M\n",
       "x.ini:3: device 'd': fake_capacity must exceed the capacity"},
      {head + "[device d]\nkind = stick\non = c:1\n[device e]\nkind = stick\non = c:1\n",
       "x.ini:6: port 1 of 'c' is taken twice"},
      {head + "[device c]\nkind = stick\non = c:1\n", "x.ini:3: the name 'c' is used twice"},
      {head + "[hub a]\non = b:1\n[hub b]\non = a:1\n", "x.ini:3: hub 'a' hangs on itself"},
      {head + "[controller d]\nindex = 0\n", "x.ini:3: two controllers have index 0"},
      {"[rig]\nname = ../x\n", "x.ini:2: the rig's name must be a plain folder name"},
      {"[rig]\nname = a\\b\n", "x.ini:2: the rig's name must be a plain folder name"},
      {"[rig]\nname = ..\n", "x.ini:2: the rig's name must be a plain folder name"},
      {"[rig]\ncomputer = ../../etc/x\n",
       "x.ini:2: the computer name must be a plain file name part (no '/', '\\' or control "
       "characters, not '.' or '..')"},
      {"\n[rig]\ncomputer = A\\B\n",
       "x.ini:3: the computer name must be a plain file name part (no '/', '\\' or control "
       "characters, not '.' or '..')"},
      {head + "[device ../../..]\nkind = stick\non = c:1\n",
       "x.ini:3: the name '../../..' must be a plain folder name (no '/', '\\' or control "
       "characters, not '.' or '..')"},
      {head + "[device ..]\nkind = stick\non = c:1\n",
       "x.ini:3: the name '..' must be a plain folder name (no '/', '\\' or control "
       "characters, not '.' or '..')"},
      {head + "[device .]\nkind = stick\non = c:1\n",
       "x.ini:3: the name '.' must be a plain folder name (no '/', '\\' or control "
       "characters, not '.' or '..')"},
      {head + "[hub a\\b]\non = c:1\n",
       "x.ini:3: the name 'a\\b' must be a plain folder name (no '/', '\\' or control "
       "characters, not '.' or '..')"},
      {head + "[device a\x01]\nkind = stick\non = c:1\n",
       "x.ini:3: the name 'a\x01' must be a plain folder name (no '/', '\\' or control "
       "characters, not '.' or '..')"},
      {head + "[device d]\nkind = cardreader\non = c:1\ncard_image = ..\n",
       "x.ini:6: 'card_image' must be a plain file name"},
      {"[device d]\nkind = stick\non = c:1\n",
       "x.ini:1: 'd' is on 'c', which is no controller or hub of this rig"},
  };
  for (const Case& c : cases) {
    // Names the failing text in the output, since all cases share the same checks.
    SCOPED_TRACE(c.text);
    RigDescription d;
    d.name = "kept";
    std::string error;
    EXPECT_FALSE(ParseRigText(c.text, "x.ini", d, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(d.name, "kept");  // a failed parse leaves the description alone
  }
}

// The rig's state folder is named for the file: a name that would leave the
// folder above ("..ini" gives "..") takes the default.
TEST(RigFile, AFileNameThatIsNoPlainFolderNameGivesTheDefaultName) {
  TempFolder folder;
  // Without ".ini" the first name leaves "." and the second "..", the two names that hold no
  // separator and still point outside a folder of their own.
  for (const char* name : {"..ini", "...ini"}) {
    SCOPED_TRACE(name);
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // the file is loaded.
    std::ofstream(folder / name) << "[controller c]\nports = 1\n";
    RigDescription d;
    std::string error;
    ASSERT_TRUE(LoadRigFile(folder / name, d, &error)) << error;
    EXPECT_EQ(d.name, "rig");
  }
}

TEST(RigFile, LoadsFromAFileNamedForTheRig) {
  TempFolder folder;
  {
    // The inner block closes the stream, and so flushes it, before LoadRigFile opens the same
    // file.
    std::ofstream f(folder / "line3.ini");
    // Starts with a UTF-8 byte order mark and ends its lines in CRLF. Unless both are dropped, the
    // first line does not begin with '[' and the kind reads as "stick" plus a carriage return.
    f << "\xEF\xBB\xBF[controller c]\r\nports = 1\r\n[device d]\r\nkind = stick\r\non = c:1\r\n";
  }
  RigDescription d;
  std::string error;
  ASSERT_TRUE(LoadRigFile(folder / "line3.ini", d, &error)) << error;
  // The text has no [rig] section, so the name can only come from the file's name.
  EXPECT_EQ(d.name, "line3");
  EXPECT_EQ(d.devices.size(), 1u);
  EXPECT_FALSE(LoadRigFile(folder / "missing.ini", d, &error));
  // A file that can't be read gives a message with the full path and no line number, unlike the
  // parser's own errors.
  EXPECT_EQ(error, "cannot read the rig file " + (folder / "missing.ini"));
}

}  // namespace
}  // namespace sim
