/* A three-parameter routine with several locals, called ten million times.
 * The call is what this kernel measures, so gcc may not inline it. */
#include <stdint.h>
#include <stdio.h>

__attribute__((noinline)) static int32_t mix(int32_t a, int32_t b, int32_t c) {
  int32_t p = a * 31;
  int32_t q = b * 7;
  int32_t r = p + q + c;
  int32_t s = r % 65521;
  return s;
}

int main(void) {
  int32_t h = 1;
  for (int32_t i = 0; i < 10000000; i = i + 1) h = mix(h, i % 1000, 11);
  printf("%d\n", h);
  return 0;
}
