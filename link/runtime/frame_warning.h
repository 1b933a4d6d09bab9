#pragma once
// g++ 12 pairs the aligned allocation of Asio's coroutine frames with the frame's own
// operator delete once both are inlined, and warns about a mismatch that is not there. A
// source whose coroutines meet it puts its code between these two.

#if defined(__GNUC__) && !defined(__clang__)
#define ZORL_FRAME_WARNING_OFF \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmismatched-new-delete\"")
#define ZORL_FRAME_WARNING_ON _Pragma("GCC diagnostic pop")
#else
#define ZORL_FRAME_WARNING_OFF
#define ZORL_FRAME_WARNING_ON
#endif
