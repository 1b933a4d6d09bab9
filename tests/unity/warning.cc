// A warning turned off between a push and a pop, and one turned off for good.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
inline int kept(int unused) { return 0; }
#pragma GCC diagnostic pop
#pragma GCC diagnostic ignored "-Wunused-parameter"
inline int left(int unused) { return 0; }
