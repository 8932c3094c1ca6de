#include "platform/base/scripted_message_boxes.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/thread.h"

namespace plat {
namespace {

TEST(ScriptedMessageBoxesTest, RecordsBoxesAndAnswersInOrder) {
  ScriptedMessageBoxes boxes;
  boxes.Answer(kIdNo);
  boxes.Answer(kIdRetry);
  EXPECT_EQ(MessageBox("first", "Trellon", kMbYesNo), kIdNo);
  EXPECT_EQ(MessageBox("second", "", kMbRetryCancel | kMbIconError), kIdRetry);
  // The queue is empty: the default button answers.
  EXPECT_EQ(MessageBox("third", "", kMbYesNoCancel | kMbDefButton3), kIdCancel);
  auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "first");
  EXPECT_EQ(shown[0].caption, "Trellon");
  EXPECT_EQ(shown[0].flags, unsigned{kMbYesNo});
  EXPECT_EQ(shown[1].flags, unsigned{kMbRetryCancel | kMbIconError});
  EXPECT_EQ(boxes.Last().text, "third");
}

TEST(ScriptedMessageBoxesTest, RemovesItselfWhenDestroyed) {
  {
    ScriptedMessageBoxes boxes;
    boxes.Answer(kIdCancel);
    // The same call is made inside and after the scope; only the scripted answer can make it
    // Cancel, as its default is OK.
    EXPECT_EQ(MessageBox("x", "", kMbOkCancel), kIdCancel);
  }
  // Back to the default handler, which answers with the default button.
  EXPECT_EQ(MessageBox("x", "", kMbOkCancel), kIdOk);
}

TEST(ScriptedMessageBoxesTest, HeldWorkerWaitsForItsAnswer) {
  ScriptedMessageBoxes boxes;
  // Set before the worker starts, because with an empty queue the box would otherwise get its
  // default answer at once.
  boxes.HoldUntilAnswered(true);
  std::atomic<int> answer{0};
  auto worker = Thread::Start([&] { answer = MessageBox("Replug the drive", "", kMbRetryCancel); });
  ASSERT_TRUE(worker);
  // Makes sure the worker has reached its box, so that the next check does not pass merely because
  // the worker had not started.
  ASSERT_TRUE(boxes.WaitForBoxes(1));
  EXPECT_FALSE(worker->IsFinished());
  EXPECT_EQ(answer.load(), 0);
  // Has to come before Join, which waits for the worker that this answer releases.
  boxes.Answer(kIdCancel);
  worker->Join();
  EXPECT_EQ(answer.load(), kIdCancel);
}

}  // namespace
}  // namespace plat
