// A test fixture whose station report goes to a scratch folder, with the
// station's texts registered; the report path is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon::testing {

class ReportFolderTest : public ::testing::Test {
 protected:
  ReportFolderTest() {
    RegisterTrellonStrings();
    SetStationReportPath(dir.File("Report.txt"));
  }
  ~ReportFolderTest() override { SetStationReportPath("Report.txt"); }
  ScratchFolder dir;
};

}  // namespace trellon::testing
