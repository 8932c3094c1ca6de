/*
 * Drives a real button in a shown dialog and checks it through grabbed pixels, emitted signals and
 * getters. Mouse moves and leaves are sent as events, so hovering does not depend on where the
 * pointer is. Expected edge colours come from the button's own palette rather than fixed values.
 * The icon is found by its green, which lets tests compare its position or notice that it is gone.
 */
#include "trellon/station/ui/image_button.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "platform/ui/qt_test_app.h"
#include "trellon/station/ui/qt_colors.h"

namespace {

using trellon::Rgb;

// A dialog with one station button (flat, icon above the caption) and a
// second button after it in the tab order.
class ImageButtonTest : public ::testing::Test {
 protected:
  // Both buttons are children of the dialog, which deletes them, so tests must not. At 105 x 52
  // the button's last pixel is (104, 51), which the edge checks use.
  void SetUp() override {
    dialog.resize(300, 200);
    button = new CImageButton(&dialog);
    button->setText(QStringLiteral("Start"));
    button->setGeometry(10, 10, 105, 52);
    button->SetIcons(130, 0);
    button->SetImageAlign(1, true);
    other = new QPushButton(QStringLiteral("Other"), &dialog);
    other->setGeometry(150, 10, 60, 30);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  // grab() paints the button afresh, so a shot shows the current state without waiting for a
  // repaint. Pixel positions match widget positions only at a device pixel ratio of 1.
  QImage Shot() { return button->grab().toImage(); }
  // Qt drops moves with no button held unless the widget tracks the mouse, so this also needs
  // tracking to be on in the button.
  void MoveMouse(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, button->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(button, &move);
  }
  QRgb Face() { return button->palette().color(QPalette::Button).rgb(); }
  QRgb Light() { return button->palette().color(QPalette::Light).rgb(); }
  QRgb Dark() { return button->palette().color(QPalette::Dark).rgb(); }

  QDialog dialog;
  CImageButton* button = nullptr;
  QPushButton* other = nullptr;
};

// Leftmost column where the icon's green shows, or -1.
int IconLeft(const QImage& shot) {
  // Columns form the outer loop, so the first match is the leftmost one.
  for (int x = 0; x < shot.width(); ++x) {
    for (int y = 0; y < shot.height(); ++y) {
      if (QColor(shot.pixel(x, y)) == QColor(0, 150, 0)) return x;
    }
  }
  return -1;
}

TEST_F(ImageButtonTest, IdleHoveredAndPressedEdges) {
  QImage idle = Shot();
  EXPECT_EQ(idle.pixel(0, 0), Face());
  EXPECT_EQ(idle.pixel(104, 51), Face());
  const int idleIcon = IconLeft(idle);
  // Also fails when the icon is not found, since -1 is not above 0; the pressed comparison below
  // needs a real position.
  EXPECT_GT(idleIcon, 0);

  MoveMouse(QPoint(20, 20));
  EXPECT_TRUE(button->IsHovered());
  QImage hovered = Shot();
  EXPECT_EQ(hovered.pixel(0, 0), Light());
  EXPECT_EQ(hovered.pixel(104, 51), Dark());

  // Draws the pressed state without a click; the button is still hovered, so the sunken edge has
  // to win over the raised one.
  button->setDown(true);
  QImage pressed = Shot();
  EXPECT_EQ(pressed.pixel(0, 0), Dark());
  EXPECT_EQ(pressed.pixel(104, 51), Light());
  EXPECT_EQ(IconLeft(pressed), idleIcon + 1);
  button->setDown(false);

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &leave);
  EXPECT_FALSE(button->IsHovered());
}

TEST_F(ImageButtonTest, DoubleClickGivesTwoClicks) {
  QSignalSpy clicks(button, &QAbstractButton::clicked);
  // The sequence a double-click brings: down, up, double-click, up.
  const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                   QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
  // Qt sends the double-click event in place of the second press, so the button must treat it as a
  // press for the second release to click. Each release reports no button held, and the point
  // stays inside the button because a release outside would not click.
  for (QEvent::Type type : sequence) {
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(20, 20), button->mapToGlobal(QPointF(20, 20)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(button, &e);
  }
  EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ImageButtonTest, DisablingMovesTheFocusToTheNextTabStop) {
  button->setFocus();
  button->setEnabled(false);
  EXPECT_EQ(dialog.focusWidget(), other);
  // Also when it did not have the focus.
  button->setEnabled(true);
  // Takes the focus off `other` first; otherwise the last check would pass without the button
  // moving anything.
  dialog.setFocus();
  button->setEnabled(false);
  EXPECT_EQ(dialog.focusWidget(), other);
}

TEST_F(ImageButtonTest, DisabledIconAndEmbossedCaption) {
  QImage enabled = Shot();
  button->setEnabled(false);
  QImage disabled = Shot();
  EXPECT_EQ(IconLeft(disabled), -1);  // the icon is drawn with the disabled effect
  EXPECT_NE(enabled, disabled);
  bool light = false, dark = false;
  for (int y = 35; y < disabled.height(); ++y) {
    for (int x = 0; x < disabled.width(); ++x) {
      QRgb c = disabled.pixel(x, y);
      // Where the palette's light and face colours are equal, plain background would pass for the
      // light edge of the caption; the second test excludes that.
      light |= c == Light() && c != Face();
      dark |= c == Dark();
    }
  }
  EXPECT_TRUE(light);
  EXPECT_TRUE(dark);
}

TEST_F(ImageButtonTest, SettersRejectOutOfRangeValues) {
  // Each rejected call returns its own non-zero code, and the alignment set in SetUp survives the
  // failed call.
  EXPECT_EQ(button->SetImageAlign(4), 4);
  EXPECT_EQ(button->ImageAlign(), 1);
  EXPECT_EQ(button->SetPressShift(2), 6);
  EXPECT_EQ(button->SetStateColor(6, Rgb(1, 2, 3)), 3);
  EXPECT_EQ(button->ShadeColor(0, 300), 5);
  EXPECT_EQ(button->SetStateColor(0, Rgb(200, 50, 0)), 0);
  // 200 can rise only 55 before reaching 255, so all three channels rise by 55.
  EXPECT_EQ(button->ShadeColor(0, 100), 0);
  trellon::ColorRef c = 0;
  EXPECT_EQ(button->GetStateColor(0, &c), 0);
  EXPECT_EQ(c, Rgb(255, 105, 55));
  // A failed load does not keep the previous icon: the one from SetUp is gone afterwards.
  EXPECT_EQ(button->SetIcons(999, 0), 1);
  EXPECT_FALSE(button->HasInImage());
}

TEST_F(ImageButtonTest, IdleCopiesOfTheIcon) {
  EXPECT_EQ(button->SetIcons(130, CImageButton::kIdleGrey), 0);
  QImage grey = button->IdleImage();
  ASSERT_FALSE(grey.isNull());
  bool sawGrey = false;
  for (int y = 0; y < grey.height(); ++y) {
    for (int x = 0; x < grey.width(); ++x) {
      QRgb px = grey.pixel(x, y);
      // Fully transparent pixels show no colour, so they are skipped; sawGrey then makes sure that
      // at least one visible pixel was compared.
      if (qAlpha(px) == 0) continue;
      EXPECT_EQ(qRed(px), qGreen(px));
      EXPECT_EQ(qGreen(px), qBlue(px));
      sawGrey = true;
    }
  }
  EXPECT_TRUE(sawGrey);
  EXPECT_EQ(button->SetIcons(130, CImageButton::kIdleDarker), 0);
  QImage darker = button->IdleImage();
  bool sawDarker = false;
  for (int y = 0; y < darker.height() && !sawDarker; ++y) {
    for (int x = 0; x < darker.width(); ++x) {
      // The icon's green 150 less a quarter is 112.5, cut to 112. QColor ignores alpha here, hence
      // the separate alpha test.
      if (qAlpha(darker.pixel(x, y)) && QColor(darker.pixel(x, y)) == QColor(0, 112, 0)) {
        sawDarker = true;
      }
    }
  }
  EXPECT_TRUE(sawDarker);
}

TEST_F(ImageButtonTest, CheckBoxModeTogglesAndStaysPressed) {
  button->setCheckable(true);
  // The check-box type is read at this call, so it must follow setCheckable.
  button->PreSubclassWindow();
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(button->GetCheck(), 1);
  EXPECT_EQ(Shot().pixel(0, 0), Dark());
  EXPECT_EQ(button->SetCheck(0), 0);
  EXPECT_EQ(button->GetCheck(), 0);
  // A state of 2 is stored as 1.
  button->SetCheck(2);
  EXPECT_EQ(button->GetCheck(), 1);
}

TEST_F(ImageButtonTest, DropMenuPostsTheChosenCommandOnly) {
  auto* menu = new QMenu;
  QMenu* sub = menu->addMenu(QStringLiteral("Drop"));
  QAction* first = sub->addAction(QStringLiteral("First"));
  first->setData(4711);
  QObject owner;
  button->SetDropMenu(menu, &owner);
  QSignalSpy posted(button, &CImageButton::commandPosted);
  bool openWhileShown = false;
  QAction* answer = first;
  // Stands in for the modal menu loop, which would block the test. The open flag is read in here
  // because it is already false again when the click returns, and `answer` is captured by
  // reference so the second click can cancel.
  button->SetMenuRunner([&](QMenu* shown, const QPoint&) {
    EXPECT_EQ(shown, sub);
    openWhileShown = button->IsMenuOpen();
    return answer;
  });
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(openWhileShown);
  EXPECT_FALSE(button->IsMenuOpen());
  // The command is posted rather than emitted during the click, so the event loop has to run
  // before the count is checked.
  QCoreApplication::processEvents();
  ASSERT_EQ(posted.count(), 1);
  EXPECT_EQ(posted[0][0].value<QObject*>(), &owner);
  EXPECT_EQ(posted[0][1].toInt(), 4711);
  answer = nullptr;
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
  QCoreApplication::processEvents();
  EXPECT_EQ(posted.count(), 1);
}

TEST_F(ImageButtonTest, LinkTargetIsCut) {
  std::string longTarget(300, 'a');
  button->SetLinkTarget(longTarget.c_str());
  EXPECT_EQ(button->LinkTarget().size(), 259);
  // A null target clears the link.
  button->SetLinkTarget(nullptr);
  EXPECT_TRUE(button->LinkTarget().isEmpty());
}

}  // namespace
