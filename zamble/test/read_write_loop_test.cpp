// The read/write loop and the endpoint-0 command on the rig's test device,
// whose interrupt OUT pipe loops its packets back to interrupt IN.
#include "zamble/test/read_write_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "zamble/test/test_bench_for_test.h"

namespace zamble {
namespace {

using Lines = std::vector<std::string>;

// Runs the loop against the simulated device. The base class's TearDown also checks that no handle
// stays open, so each test here covers the loop's cleanup too.
class ReadWriteLoopTest : public testing::TestBench {
 protected:
  void SetUp() override {
    TestBench::SetUp();
    UseDevice(testing::kFastProduct);
    // UseDevice leaves type 1 selected, so this call has to come after it for Run to pick up the
    // interrupt pipe names.
    pipes_.SelectPipes(3);  // interrupt IN PIPE02, interrupt OUT PIPE03
  }
  int Run(const ReadWriteLoopSettings& s) {
    return ReadWriteLoop(io_, pipes_.InPipeName(), pipes_.OutPipeName(), s);
  }
  // The lines without the running-ticks requests and the pipe opens.
  Lines Essential() const {
    Lines out;
    for (const std::string& l : log_.lines) {
      // rfind with position 0 can match only at the start of the line, which makes each of these a
      // prefix test.
      if (l.rfind("DeviceName", 0) == 0 || l.rfind("Get_Running_Ticks", 0) == 0 ||
          l.rfind("Total ticks", 0) == 0 || l.rfind("DeviceFile", 0) == 0 ||
          l == "Opened successfully.\n") {
        continue;
      }
      out.push_back(l);
    }
    return out;
  }
};

// Iteration 0 sends four bytes of 00 and iteration 1 four bytes of 01. Each write is read back
// before the next one, so both comparisons match and the failure count stays 0.
TEST_F(ReadWriteLoopTest, WhatIsWrittenComesBackIdentical) {
  ReadWriteLoopSettings s;
  s.iterationCount = 2;
  EXPECT_EQ(Run(s), kLoopDone);
  EXPECT_EQ(
      Essential(),
      (Lines{"<PIPE03> W (0000) : request 000004 bytes -- 000004 bytes written\n",
             "<PIPE02> R (0000) : request 000004 bytes -- 000004 bytes read\n",
             "The Input & output are identical\n",
             "<PIPE03> W (0001) : request 000004 bytes -- 000004 bytes written\n",
             "<PIPE02> R (0001) : request 000004 bytes -- 000004 bytes read\n",
             "The Input & output are identical\n", "The Failed times (Data Difference) is : 0"}));
  // Two iterations with one request after the write and one after the read make four.
  EXPECT_EQ(log_.Count("Get_Running_Ticks : request complete, success = 1 nBytes = 8\n"), 4u);
}

TEST_F(ReadWriteLoopTest, DataComesFromTheFileRewoundForEachIteration) {
  const std::string file = folder_.Path() + "/data.bin";
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // loop opens the file. With the default writeSize of 4, only "WXYZ" of the nine bytes is sent,
  // in both iterations.
  std::ofstream(file, std::ios::binary) << "WXYZ-rest";
  ReadWriteLoopSettings s;
  s.iterationCount = 2;
  s.dataFileName = file;
  EXPECT_EQ(Run(s), kLoopDone);
  EXPECT_EQ(log_.Count("The Input & output are identical\n"), 2u);
  EXPECT_TRUE(log_.Has("The Failed times (Data Difference) is : 0"));
}

TEST_F(ReadWriteLoopTest, PacketsLeftOverFromAnEarlierIterationDiffer) {
  // 128 bytes go out as two 64-byte packets; a read takes one packet, so
  // from the second iteration on the read lags one packet behind.
  ReadWriteLoopSettings s;
  // Iteration 0 queues two packets of 00 and reads one, which matches. Iteration 1 queues two of
  // 01 but reads the leftover 00. Iteration 2 queues two of 02 and reads a 01. That gives one
  // match and two differences.
  s.iterationCount = 3;
  s.writeSize = 128;
  s.readSize = 128;
  EXPECT_EQ(Run(s), kLoopDone);
  EXPECT_EQ(log_.Count("The Input & output are identical\n"), 1u);
  EXPECT_EQ(log_.Count("Dumping read buffer\n"), 2u);
  EXPECT_EQ(log_.Count("Dumping write buffer\n"), 2u);
  // The dump covers the 64 bytes that were read, not the 128 requested.
  EXPECT_TRUE(log_.Has("\n****** BEGIN DUMP LEN decimal 64, 0x40\n"));
  EXPECT_EQ(log_.lines.back(), "The Failed times (Data Difference) is : 2");
}

TEST_F(ReadWriteLoopTest, AReadThatFailsIsADifference) {
  // Reading the interrupt OUT pipe fails at once with nothing read.
  ReadWriteLoopSettings s;
  s.iterationCount = 1;
  // The same pipe serves as both IN and OUT, so the write has a valid target while the read gets 0
  // bytes. With nothing to compare, the loop takes the difference branch and counts one failure.
  EXPECT_EQ(ReadWriteLoop(io_, "PIPE03", "PIPE03", s), kLoopDone);
  EXPECT_TRUE(log_.Has("<PIPE03> R (0000) : request 000004 bytes -- 000000 bytes read\n"));
  EXPECT_FALSE(log_.Has("The Input & output are identical\n"));
  EXPECT_TRUE(log_.Has("Dumping read buffer\n"));
  EXPECT_EQ(log_.lines.back(), "The Failed times (Data Difference) is : 1");
}

// Each case breaks one thing and leaves the rest valid, so the returned code can come only from
// that step. Afterwards the base class's handle check shows that pipes opened before the failure
// were closed again.
TEST_F(ReadWriteLoopTest, FailuresToStartGiveTheirCode) {
  struct Case {
    const char* what;
    std::string in, out;
    ReadWriteLoopSettings settings;
    int result;
    std::string line;
  };
  ReadWriteLoopSettings missingFile;
  missingFile.dataFileName = folder_.Path() + "/missing.bin";
  ReadWriteLoopSettings bigRead;
  // Far above the loop's limit of 64 MiB (67108864 bytes), so the size check refuses it before
  // memory is requested.
  bigRead.readSize = 0xFFFFFFF0u;
  ReadWriteLoopSettings bigWrite;
  bigWrite.writeSize = 0xFFFFFFF0u;
  const Case cases[] = {
      {"no IN pipe", "PIPE06", "PIPE03", {}, kLoopInPipeFailed, "ERROR : Failed to open inpipe"},
      {"no OUT pipe", "PIPE02", "PIPE07", {}, kLoopOutPipeFailed, "ERROR : Failed to open outpipe"},
      {"read buffer", "PIPE02", "PIPE03", bigRead, kLoopNoReadBuffer, "ERROR : Not Enough Buffer"},
      {"write buffer", "PIPE02", "PIPE03", bigWrite, kLoopNoWriteBuffer,
       "ERROR : Not Enough Buffer"},
      {"data file", "PIPE02", "PIPE03", missingFile, kLoopDataFileFailed,
       "ERROR : CANNOT OPEN file " + missingFile.dataFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder gathers lines across cases; clearing it ties the last line to the current case.
    log_.lines.clear();
    EXPECT_EQ(ReadWriteLoop(io_, c.in, c.out, c.settings), c.result);
    // Has to stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(log_.lines.empty());
    EXPECT_EQ(log_.lines.back(), c.line);
  }
  // With both directions off the loop succeeds without opening a pipe, so even the lines that
  // opening logs are absent.
  ReadWriteLoopSettings neither;
  neither.readFlag = neither.writeFlag = false;
  log_.lines.clear();
  EXPECT_EQ(ReadWriteLoop(io_, "PIPE02", "PIPE03", neither), kLoopDone);
  EXPECT_TRUE(log_.lines.empty());
}

// Uses the bench as it stands: Get_Control takes no pipe name, so no pipe selection is needed.
class ControlCommandTest : public testing::TestBench {
 protected:
  void SetUp() override {
    TestBench::SetUp();
    UseDevice(testing::kFastProduct);
  }
};

TEST_F(ControlCommandTest, SendsTheRequestAndDumpsBothWays) {
  // The command dump is 8 setup bytes plus an 18-byte data area, 26 in all. Values of two bytes go
  // out low byte first, so 0x0100 shows as 00 01 and the length 18 as 12 00. The single data byte
  // EE opens the data area and zeros fill the rest. In the reply, 00 70 is the product id 0x7000
  // in the same byte order.
  io_.Get_Control(0x80, 6, 0x0100, 0, 18, {0xEE});
  const Lines expected = {
      "DeviceName = (" + io_.DeviceName() + ")\n",
      "The command from AP to driver is : ",
      "\n****** BEGIN DUMP LEN decimal 26, 0x1a\n",
      "80 06 00 01 00 00 12 00 EE 00 00 00 00 00 00 00 ",
      "00 00 00 00 00 00 00 00 00 00 ",
      "\n@@@@@ END DUMP LEN decimal 26, 0x1a\n",
      "The command from driver to AP is : ",
      "\n****** BEGIN DUMP LEN decimal 18, 0x12\n",
      "12 01 00 02 00 00 00 40 34 12 00 70 00 01 01 02 ",
      "03 01 ",
      "\n@@@@@ END DUMP LEN decimal 18, 0x12\n",
  };
  // Compares the whole log, so an extra line or a changed order fails as well.
  EXPECT_EQ(log_.lines, expected);
}

TEST_F(ControlCommandTest, ADeviceThatDoesNotOpenSendsNothing) {
  // Unplugged only after SetUp, since UseDevice must still find the device in the topology to
  // learn its name.
  ASSERT_TRUE(rig_->Unplug("testdev"));
  io_.Get_Control(0x80, 6, 0x0100, 0, 18, {});
  // The bench's message box handler keeps the text and answers OK, so the box can be checked
  // without blocking the test.
  EXPECT_EQ(boxes_, Lines{"Failed to access this Device"});
  EXPECT_EQ(log_.lines.back(), "ERROR : Get_Control() hDEV = NULL");
}

}  // namespace
}  // namespace zamble
