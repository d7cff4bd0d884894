/* Palindromic numbers below 1000000: the decimal text of each number is
 * compared with its digits built up one character at a time in reverse. */
#include "text.h"

enum { ROOM = 16 };

static void reversed(int n, char text[ROOM]) {
  char digit[2];
  text[0] = '\0';
  while (n > 0) {
    text_of_code(digit, 48 + n % 10);
    text_append(text, ROOM, digit);
    n = n / 10;
  }
}

int main(void) {
  int count = 0;
  char last[ROOM] = "";
  for (int n = 1; n < 1000000; n = n + 1) {
    char forward[ROOM];
    char backward[ROOM];
    text_of_int(forward, ROOM, n);
    reversed(n, backward);
    if (strcmp(forward, backward) == 0) {
      count = count + 1;
      memcpy(last, forward, ROOM);
    }
  }
  char line[2 * ROOM + 2];
  text_of_int(line, sizeof line, count);
  text_append(line, sizeof line, " ");
  text_append(line, sizeof line, last);
  text_append(line, sizeof line, "\n");
  fputs(line, stdout);
  return 0;
}
