/* The Mandelbrot set on rat: a 192 by 192 grid over [-2, 1] x [-1.5, 1.5],
 * up to 50 iterations per point, the whole grid 20 times over. A rat is a
 * 32-bit float; Tamrel computes each operation in double precision and
 * rounds the result to a rat, and so do these helpers, one per operation. */
#include <stdint.h>
#include <stdio.h>

typedef float rat;

static inline rat rat_add(double a, double b) { return (rat)(a + b); }
static inline rat rat_sub(double a, double b) { return (rat)(a - b); }
static inline rat rat_mul(double a, double b) { return (rat)(a * b); }

int main(void) {
  int32_t inside = 0;
  int32_t total = 0;
  for (int32_t pass = 0; pass < 20; pass = pass + 1) {
    for (int32_t row = 0; row < 192; row = row + 1) {
      rat ci = rat_sub(rat_mul(row, 0.015625f), 1.5f);
      for (int32_t col = 0; col < 192; col = col + 1) {
        rat cr = rat_sub(rat_mul(col, 0.015625f), 2.0f);
        rat zr = 0.0f;
        rat zi = 0.0f;
        rat zr2 = 0.0f;
        rat zi2 = 0.0f;
        int32_t k = 0;
        /* Both sides of Tamrel's "and" are always evaluated. */
        while ((k < 50) & (rat_add(zr2, zi2) <= 4.0f)) {
          zi = rat_add(rat_mul(rat_mul(2.0f, zr), zi), ci);
          zr = rat_add(rat_sub(zr2, zi2), cr);
          zr2 = rat_mul(zr, zr);
          zi2 = rat_mul(zi, zi);
          k = k + 1;
        }
        if (k == 50) inside = inside + 1;
        total = total + k;
      }
    }
  }
  printf("%d %d\n", inside, total);
  return 0;
}
