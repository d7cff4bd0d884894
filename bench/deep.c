/* One-million-deep recursion, twelve times: a million calls active at once,
 * each keeping a local of its own across the call below it. gcc would turn
 * this recursion into a loop (its sibling-call pass handles "f(x) + 1") and
 * inline it into itself four levels deep, which would leave a quarter of the
 * depth or none, so both are off for depth alone; and the recursion runs in a
 * thread whose stack holds it. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

__attribute__((noinline, optimize("no-optimize-sibling-calls"))) static int depth(int n) {
  int below = n - 1;
  if (n == 0) return 0;
  return depth(below) + 1;
}

static void* rounds(void* result) {
  int total = 0;
  for (int round = 0; round < 12; round = round + 1) total = total + depth(1000000);
  *(int*)result = total;
  return NULL;
}

int main(void) {
  pthread_attr_t attr;
  pthread_t thread;
  int total = 0;
  int err = pthread_attr_init(&attr);
  if (!err) err = pthread_attr_setstacksize(&attr, (size_t)512 << 20);
  if (!err) err = pthread_create(&thread, &attr, rounds, &total);
  if (!err) err = pthread_join(thread, NULL);
  if (err) {
    fprintf(stderr, "deep: no thread with a large stack: %s\n", strerror(err));
    return 1;
  }
  printf("%d\n", total);
  return 0;
}
