/*
 * Passes the parent to QWidget; a non-null parent deletes the window.
 */
#include "trellon/station/ui/model_name_wnd.h"

CModelNameWnd::CModelNameWnd(QWidget* parent) : QWidget(parent) {}
