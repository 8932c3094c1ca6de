// The pictures of the shell: the application icon and the 16 x 15 buttons of
// toolbar 128, drawn rather than loaded.
#pragma once

#include <QIcon>

// Icon 128, the application's.
QIcon AppIconImage();
// The button picture of a toolbar command id; an empty icon for any other id.
QIcon ToolbarButtonImage(int commandId);
