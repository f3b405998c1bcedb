#pragma once
// The installer's windows: what the ui module is told about the run (language, modes, options,
// icons), the background window created while the configuration is read, and the exit hooks
// that take the windows down.
namespace rp {

// Registers the background window's creator and the exit hooks; called by the entry before the
// installer path starts.
void prepareInstallerWindows();

// Tells the windows the whole configuration (the run mode after the start mode, the options, the
// picture and the copyright line read after the window was created); called by the start-up
// sequence first.
void refreshInstallerWindows();

}  // namespace rp
