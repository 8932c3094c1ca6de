/*
 * Turns small UI requests into calls on Qt and the platform library, keeping no state between
 * them. Drawing and dialogs belong on the UI thread; a worker gets there through CallOnUiThread,
 * which holds it until the work is done. The two waiting functions let pending events run, so
 * handlers can be entered before they return.
 */
#include "pelloria/pages/frame/page_common.h"

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QThread>
#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/string_table.h"
#include "platform/ui/local_event_loop.h"

namespace pelloria {

QString LoadStringText(unsigned id) {
  return QString::fromStdString(plat::LoadString(id));
}

void FillGradient(QPainter& painter, const QRect& r, QColor start, QColor end, int mode) {
  // Qt's rectangles include their last row and column; the line count is
  // the rectangle's height (or width) as Windows counts it.
  int n = mode == 1 ? r.height() : r.width();
  if (n <= 0) return;
  // Multiplying before dividing keeps the integer steps even: from 0 to 200 over 4 lines gives 0,
  // 50, 100, 150. The last line stops one step short of the end colour.
  auto channel = [n](int a, int b, int i) { return std::clamp(a + i * (b - a) / n, 0, 255); };
  for (int i = 0; i < n; ++i) {
    QColor c(channel(start.red(), end.red(), i), channel(start.green(), end.green(), i),
             channel(start.blue(), end.blue(), i));
    painter.setPen(c);
    if (mode == 1) {
      painter.drawLine(r.left(), r.top() + i, r.right(), r.top() + i);
    } else {
      painter.drawLine(r.left() + i, r.top(), r.left() + i, r.bottom());
    }
  }
}

// Several ids share one picture, and an id outside the table gives a null icon instead of a
// failure.
QIcon PelloriaIcon(int id) {
  QStyle* style = QApplication::style();
  QStyle::StandardPixmap p;
  switch (id) {
    case 159:
    case 160:
      p = QStyle::SP_MessageBoxInformation;
      break;  // info
    case 147:
    case 148:
      p = QStyle::SP_DialogApplyButton;
      break;  // error scan
    case 141:
    case 143:
      p = QStyle::SP_TrashIcon;
      break;  // eraser
    case 163:
    case 164:
      p = QStyle::SP_FileDialogContentsView;
      break;  // recovery
    case 167:
    case 168:
      p = QStyle::SP_DialogSaveButton;
      break;  // backup
    case 131:
    case 138:
      p = QStyle::SP_MediaSeekForward;
      break;  // low-level bench
    case 140:
    case 139:
      p = QStyle::SP_FileIcon;
      break;  // file bench
    case 156:
      p = QStyle::SP_ComputerIcon;
      break;  // host controller
    case 157:
      p = QStyle::SP_DirIcon;
      break;  // hub
    case 158:
      p = QStyle::SP_DriveHDIcon;
      break;  // device
    case 152:
      p = QStyle::SP_MessageBoxInformation;
      break;
    case 153:
      p = QStyle::SP_MessageBoxCritical;
      break;
    case 154:
      p = QStyle::SP_MessageBoxWarning;
      break;
    case 173:
    case 174:
      p = QStyle::SP_BrowserReload;
      break;  // rescan
    case 128:
      p = QStyle::SP_DriveFDIcon;
      break;  // program
    default:
      return QIcon();
  }
  return style->standardIcon(p);
}

void PumpMessages() {
  plat::ui::PumpPendingMessages();
}

void WaitWithMessages(uint32_t ms) {
  // The deadline is fixed once in 64 bits, so time spent in handlers counts towards the wait.
  uint64_t until = plat::clock().TickMs() + ms;
  plat::ui::RunUntil([until] { return plat::clock().TickMs() >= until; });
}

bool IsAppThemedSafe() {
  return true;
}

QString BrowseForFolder(QWidget* owner) {
  QString path = QFileDialog::getExistingDirectory(owner, QStringLiteral("Select path"));
  // An empty path stays empty, so a cancelled dialog is not turned into the root folder "/".
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

void CallOnUiThread(QObject* context, const std::function<void()>& fn) {
  // A blocking queued call to the caller's own thread would deadlock, hence the direct call. From
  // another thread, the context's thread must be running its event loop and must not be waiting
  // for the caller.
  if (QThread::currentThread() == context->thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
  }
}

}  // namespace pelloria
