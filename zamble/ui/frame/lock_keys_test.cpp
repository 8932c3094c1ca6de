// The lock-key panes: blank without an X11 display; under Xvfb, which keeps
// the keyboard's lock state, they follow XKB's indicators.
#include "zamble/ui/frame/lock_keys.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cstdlib>
#include <string>

#include "platform/ui/qt_test_app.h"
#include "zamble/ui/frame/main_frame.h"
#include "zamble/ui/frame/profile_for_test.h"

// Xlib's macros (Bool, Status, None) break Qt's headers: Xlib comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

constexpr const char kChildVariable[] = "ZAMBLE_LOCK_PANES_EXPECTED";

std::string PaneTexts(const CMainFrame& frame) {
  std::string texts;
  for (size_t i = 1; i < frame.Indicators().size(); ++i) {
    if (i > 1) texts += ",";
    texts += frame.Indicators()[i]->text().toStdString();
  }
  return texts;
}

// An Xvfb server on a display it picks itself, and a connection to it.
class Xvfb {
 public:
  bool Start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) return false;
    server_.start(program,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("640x480x24")});
    if (!server_.waitForStarted(10000)) return false;
    // The server writes its display number once it takes connections.
    QByteArray number;
    while (!number.contains('\n')) {
      if (!server_.waitForReadyRead(10000)) return false;
      number += server_.readAllStandardOutput();
    }
    name_ = ":" + number.trimmed().toStdString();
    display_ = XOpenDisplay(name_.c_str());
    return display_ != nullptr;
  }
  ~Xvfb() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(5000)) server_.kill();
      server_.waitForFinished(5000);
    }
  }
  Display* display() const { return display_; }
  const std::string& Name() const { return name_; }

 private:
  QProcess server_;
  Display* display_ = nullptr;
  std::string name_;
};

TEST(LockKeysTest, WithoutAnX11DisplayThePanesAreBlank) {
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) GTEST_SKIP() << "on X11";
  EXPECT_FALSE(ReadLockKeys().has_value());
  EXPECT_FALSE(ReadXkbLockKeys(nullptr).has_value());
  zamble::testing::ScopedEmptyProfile profile;
  CMainFrame frame;
  EXPECT_EQ(PaneTexts(frame), ",,");
  EXPECT_GT(frame.Indicators()[3]->minimumWidth(),
            frame.Indicators()[3]->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")));
}

TEST(LockKeysTest, UnderXvfbThePanesFollowTheLockKeys) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "in the child";
  Xvfb x;
  if (!x.Start()) GTEST_SKIP() << "no X server could be started";
  Display* d = x.display();
  ASSERT_EQ(ReadXkbLockKeys(d), LockKeys{});

  const unsigned num = XkbKeysymToModifiers(d, XK_Num_Lock);
  ASSERT_NE(num, 0u);
  ASSERT_TRUE(XkbLockModifiers(d, XkbUseCoreKbd, LockMask | num, LockMask | num));
  XSync(d, False);
  EXPECT_EQ(ReadXkbLockKeys(d), (LockKeys{true, true, false}));

  // The frame of a program on that display shows the same.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.Name()));
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("CAP,NUM,"));
  // The toolkit's X11 libraries keep memory until the end.
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=LockKeysChildTest.*")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string out = child.readAllStandardOutput().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out << child.readAllStandardError().toStdString();
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;

  ASSERT_TRUE(XkbLockModifiers(d, XkbUseCoreKbd, LockMask | num, 0));
  XSync(d, False);
  EXPECT_EQ(ReadXkbLockKeys(d), LockKeys{});
}

// Run by the test above in a child process on the Xvfb display.
TEST(LockKeysChildTest, ThePanesShowTheDisplaysLockKeys) {
  const char* expected = std::getenv(kChildVariable);
  if (expected == nullptr) GTEST_SKIP() << "run by UnderXvfbThePanesFollowTheLockKeys";
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  ASSERT_TRUE(ReadLockKeys().has_value());
  zamble::testing::ScopedEmptyProfile profile;
  CMainFrame frame;
  EXPECT_EQ(PaneTexts(frame), expected);
}

}  // namespace
