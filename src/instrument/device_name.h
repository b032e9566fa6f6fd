// Names that reach a device instead of a file. An include line (or the main script's path)
// that names CON, NUL, COM1, LPT1 and their kin, with any extension or directory, or a path
// into the device namespace (\\.\ or \\?\), would make the rewriter read a device: block
// the front-end's thread on the console or a port, or read a stream that never ends. No
// script is stored there, so such a name counts as a file that cannot be opened.
// Network paths (\\server\share\...) are files and stay allowed: the server decides.
#pragma once

namespace kvo {

// True when path, as the system would take it, names a device. Both \ and / separate.
bool namesDevice(const char* path);

} // namespace kvo
