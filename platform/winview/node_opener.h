// Opens host controllers ("\\.\HCD0", interface paths) and hubs by name
// through plat::CreateFile, so their I/O controls reach the views.
#pragma once

namespace plat::winview {

void RegisterUsbNodeOpener();

}  // namespace plat::winview
