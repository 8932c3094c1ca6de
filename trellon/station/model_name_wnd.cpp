/*
 * A plain widget whose parent, if given, owns and deletes it.
 */
#include "trellon/station/model_name_wnd.h"

CModelNameWnd::CModelNameWnd(QWidget* parent) : QWidget(parent) {}
