// dev_web: the console device of the browser build, a page (con_page.h). lumo runs in a Web
// Worker; the device sends what the page shows as messages and, while it waits for a key, a
// line or a file name, suspends the module (Asyncify) until the page's answer arrives. The
// page's side of the messages is web/worker.js (in the worker) and web/page.js (the page).
#pragma once

#include <memory>

#include "console/con_device.h"

namespace lumo {

// The page of the worker this module runs in.
std::unique_ptr<con_device> dev_web_open();

}  // namespace lumo
