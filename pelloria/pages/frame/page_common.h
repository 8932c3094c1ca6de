// What the tool pages share on the UI side: texts from the string table,
// gradients, the icons, message pumping, the folder picker, and the calls a
// worker makes into the UI thread.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRect>
#include <QString>
#include <functional>

class QPainter;
class QObject;
class QWidget;

namespace pelloria {

QString LoadStringText(unsigned id);
// Fills `r` line by line from `start` to `end`: top to bottom for mode 1,
// left to right for every other mode.
void FillGradient(QPainter& painter, const QRect& r, QColor start, QColor end, int mode);
// The icon of a resource id (banner, selector and dialog icons).
QIcon PelloriaIcon(int id);
void PumpMessages();
// Returns after `ms` on the process's clock, running the UI meanwhile.
void WaitWithMessages(uint32_t ms);
// Visual styles are always on here.
bool IsAppThemedSafe();
// A folder chosen by the user with a trailing '/', or empty when cancelled.
QString BrowseForFolder(QWidget* owner);
// Runs `fn` on `context`'s thread and returns when it has run: at once on
// that thread, otherwise as a blocking queued call.
void CallOnUiThread(QObject* context, const std::function<void()>& fn);

}  // namespace pelloria
