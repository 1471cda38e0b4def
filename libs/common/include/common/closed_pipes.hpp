#pragma once
// What a write to a pipe or socket whose reader has gone does to the process.

namespace common::closed_pipes {

// Such a write fails with EPIPE instead of ending the process by SIGPIPE. libxcb, under Xlib and
// SDL too, writes without MSG_NOSIGNAL, and an X server that resets drops connections it has not
// answered yet. A handler that does nothing, not SIG_IGN: programs we start get SIGPIPE's
// default back at exec, so a shell pipeline still ends its writer when the reader leaves. Call
// once, at the start of the program.
void fail_writes_with_epipe();

}  // namespace common::closed_pipes
