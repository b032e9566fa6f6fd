// Names that reach a device instead of a file. An include line (or the main script's path)
// that names CON, NUL, COM1, LPT1 and their kin, with any extension or directory, or a path
// into the device namespace (\\.\ or \\?\) that is not a drive's or a network path, would
// make a reader open a device: block its thread on the console or a port, or read a stream
// that never ends. No script is stored there, so such a name counts as a file that cannot
// be opened. The plug-in's rewriter and the reference tools (kvodbg, kvorun) apply this one
// rule at every open of a script or an include.
// Network paths (\\server\share\...) are files and stay allowed: the server decides.
#pragma once

namespace kvo {

// True when path, as the system would take it, names a device. Both \ and / separate.
// \\?\C:\dir\x.as and \\.\C:\dir\x.as are the drive's files (the last component decides,
// as in any path); \\?\UNC\server\share\x.as is a network path; every other path in the
// device namespace (\\.\COM1, \\?\C:, \\.\pipe\x, \\?\Volume{...}\x) names a device.
bool namesDevice(const char* path);

} // namespace kvo
