// The two-valued result type that nearly every test and operation returns.
#ifndef TARNWICK_BOOL_H
#define TARNWICK_BOOL_H

typedef enum { FALSE = 0, TRUE = 1 } Boolean;

static_assert(FALSE == 0 && TRUE == 1, "Boolean values are fixed");

#endif
