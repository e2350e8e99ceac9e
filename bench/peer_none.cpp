// Builds without the peer libraries (the win32 DLL's run under wine): only
// the plug-in is timed.
#include "peer.h"

namespace bench {

std::unique_ptr<Peer> make_vorbisfile() { return nullptr; }
std::unique_ptr<Peer> make_avcodec() { return nullptr; }
std::unique_ptr<Peer> make_avcodec_float() { return nullptr; }
std::unique_ptr<Peer> make_stb() { return nullptr; }
std::unique_ptr<Peer> make_tremor() { return nullptr; }

}  // namespace bench
