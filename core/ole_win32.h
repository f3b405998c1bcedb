#pragma once
// OLE on the main thread, initialised when it is first needed. An interactive run initialises it
// at the entry; a silent installation only before the first link, registration, shell call or
// package, so that one which needs none never loads the window system for it (OLE creates a
// hidden window, and with it the display driver).

namespace rp {

// Initialises OLE for the calling thread once; later calls do nothing.
void ensureOle();
// The orderly exit: uninitialises OLE when ensureOle() initialised it.
void releaseOle();

}  // namespace rp
