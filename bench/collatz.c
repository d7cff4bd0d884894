/* Collatz lengths of every start below 100000, in three passes: a tight int
 * loop with mod and div. An odd step is followed by its halving at once,
 * since 3n + 1 is even. The largest value reached, 1570824736, fits an int. */
#include <stdint.h>
#include <stdio.h>

int main(void) {
  int32_t longest = 0;
  int32_t best = 0;
  int32_t total = 0;
  for (int32_t pass = 0; pass < 3; pass = pass + 1) {
    for (int32_t start = 1; start < 100000; start = start + 1) {
      int32_t n = start;
      int32_t steps = 0;
      while (n != 1) {
        if (n % 2 == 1) {
          n = 3 * n + 1;
          steps = steps + 1;
        }
        n = n / 2;
        steps = steps + 1;
      }
      if (steps > longest) {
        longest = steps;
        best = start;
      }
      total = total + steps;
    }
  }
  printf("%d %d %d\n", best, longest, total);
  return 0;
}
