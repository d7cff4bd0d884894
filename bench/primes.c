/* Primes below 1000000 counted by trial division up to the square root. */
#include <stdint.h>
#include <stdio.h>

static int32_t isprime(int32_t n) {
  int32_t d = 2;
  while (d * d <= n) {
    if (n % d == 0) return 0;
    d = d + 1;
  }
  return 1;
}

int main(void) {
  int32_t count = 0;
  for (int32_t n = 2; n < 1000000; n = n + 1) count = count + isprime(n);
  printf("%d\n", count);
  return 0;
}
