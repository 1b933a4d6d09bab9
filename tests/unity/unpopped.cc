// A push with no pop: what is turned off after it stays off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
inline int left(int unused) { return 0; }
