#pragma once
// The installer's side of the ui module: what the windows are told about the run (language,
// modes, options, icons) from the configuration record and the run mode.
namespace rp {

// Tells the windows the whole configuration once it is read (the run mode after the start mode,
// the options, the picture and the copyright line read after the background window was created);
// called by the start-up sequence first.
void refreshInstallerWindows();

}  // namespace rp
