// A macro undefined where its use ends, and one left defined.
#define FIXTURE_KEPT 1
inline int kept() { return FIXTURE_KEPT; }
#undef FIXTURE_KEPT
#define FIXTURE_LEFT 2
inline int left() { return FIXTURE_LEFT; }
