/* String operations: number-to-text and text-to-number conversions,
 * concatenation, character codes and text comparison, 3000000 rounds. */
#include "text.h"

enum { ROOM = 32 };

int main(void) {
  int hits = 0;
  int sum = 0;
  char letter[2];
  char word[ROOM] = "";
  for (int i = 0; i < 3000000; i = i + 1) {
    char number[ROOM];
    char key[ROOM] = "k";
    text_of_int(number, ROOM, i % 100);
    text_append(key, ROOM, number);
    if (strcmp(key, "k42") == 0) hits = hits + 1;
    text_of_code(letter, 97 + i % 26);
    text_append(word, ROOM, letter);
    if (strcmp(letter, "z") == 0) {
      if (strcmp(word, "abcdefghijklmnopqrstuvwxyz") != 0) hits = hits - 1000;
      /* Without this reset the 32nd letter would no longer fit in ROOM, and text_append would stop
         the program. */
      word[0] = '\0';
    }
    text_of_int(number, ROOM, i % 1000);
    text_append(number, ROOM, "1");
    /* For i = 1042 the text "42" becomes "421", so 421 is added; the remainder keeps sum below
       1000003, far from overflowing an int. */
    sum = (sum + int_of_text(number)) % 1000003;
  }
  printf("%d %d\n", hits, sum);
  return 0;
}
