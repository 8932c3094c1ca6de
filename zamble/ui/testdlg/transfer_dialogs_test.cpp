/*
 * Runs two of the dialogs through their real modal loop and checks the third without showing it. A
 * zero-delay timer queued before DoModal fires once the loop is running; its callback plays the
 * user by filling edits and calling OnOK. Checks after DoModal then read the members the dialog
 * wrote back and the message boxes collected on the way. The callback has to end in an accepted OK
 * or a reject, or DoModal would not return.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/qt_test_app.h"
#include "zamble/ui/testdlg/bulk_rw_count_dlg.h"
#include "zamble/ui/testdlg/iso_variable_dlg.h"
#include "zamble/ui/testdlg/transfer_info_dlg.h"

namespace {

TEST(BulkRWCountDlgTest, RefusesCountsOutsideItsRange) {
  plat::ScriptedMessageBoxes boxes;
  CBulkRWCountDlg dlg;
  dlg.m_count = 100;
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(dlg.CountEdit()->text().toStdString(), "100");
    // "0" and "65536" sit just outside 1 to 65535 and "x" is no number, so the three refusals
    // leave three boxes, the last with the other wording.
    for (const char* bad : {"0", "65536", "x"}) {
      dlg.CountEdit()->setText(QString::fromLatin1(bad));
      dlg.OnOK();
      EXPECT_TRUE(dlg.isVisible()) << bad;
    }
    dlg.CountEdit()->setText(QStringLiteral("65535"));
    dlg.OnOK();
  });
  EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_count, 65535);
  ASSERT_EQ(boxes.Count(), 3u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Please enter an integer between 1 and 65535.");
  EXPECT_EQ(boxes.Boxes()[2].text, "Please enter an integer.");

  // The same object is run a second time, now to see that a reject reaches the caller as Rejected.
  QTimer::singleShot(0, [&] { dlg.reject(); });
  EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
}

TEST(IsoVariableDlgTest, WorksOutTheSizesEveryTick) {
  plat::ScopedFakeClock clock;
  clock->SetWaitSliceMs(1);
  plat::ScriptedMessageBoxes boxes;
  CIsoVariableDlg dlg;
  dlg.m_maxPacketSize = 512;
  dlg.m_transferCount = 1;
  dlg.m_framesPerTransfer = 1;
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(dlg.SizeEdit()->text().toStdString(), "0");
    EXPECT_FALSE(dlg.SizeEdit()->isEnabled());
    dlg.FramesEdit()->setText(QStringLiteral("2"));
    dlg.CountEdit()->setText(QStringLiteral("10"));
    // The edits are worked out on a tick, so the loop has to run until the result shows. Here 2
    // frames give a size of 8 and 12 give 48; the total is size times count, 8 x 10 = 80 and 48 x
    // 10 = 480.
    plat::ui::RunUntil([&] { return dlg.SizeEdit()->text() == QStringLiteral("8"); });
    EXPECT_EQ(dlg.TotalEdit()->text().toStdString(), "80");
    // Text after the digits goes at the next tick.
    dlg.FramesEdit()->setText(QStringLiteral("12a"));
    plat::ui::RunUntil([&] { return dlg.FramesEdit()->text() == QStringLiteral("12"); });
    EXPECT_EQ(dlg.SizeEdit()->text().toStdString(), "48");
    EXPECT_EQ(dlg.TotalEdit()->text().toStdString(), "480");
    // An empty field stops the reckoning; OK refuses it.
    dlg.CountEdit()->clear();
    dlg.OnOK();
    EXPECT_TRUE(dlg.isVisible());
    dlg.CountEdit()->setText(QStringLiteral("3"));
    dlg.OnOK();
  });
  EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_transferCount, 3u);
  EXPECT_EQ(dlg.m_framesPerTransfer, 12u);
  // Only the empty count field raised a box; the trimmed "12a" did not.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "Please enter a positive integer.");
}

TEST(TransferInfoDlgTest, HoldsItsValueAndHistogram) {
  CTransferInfoDlg plain;
  EXPECT_EQ(plain.Value(), 0);
  CTransferInfoDlg valued(7);
  EXPECT_EQ(valued.Value(), 7);
  // Constructing the dialog does not create the histogram that it holds.
  EXPECT_FALSE(valued.Histogram().IsCreated());
  EXPECT_TRUE(valued.windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace
