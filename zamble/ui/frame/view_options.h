// The three view options of the main frame that the bus tree reads while it
// works: walk again on device changes, read configuration descriptors during
// the walk, show string descriptors as hex bytes.
#pragma once

struct ZambleViewOptions {
  bool autoRefresh = true;
  bool configDescriptors = true;
  bool rawString = false;
};
