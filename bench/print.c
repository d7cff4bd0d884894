/* Printing many numbers: four million ints, negative ones among them, one a line. */
#include "text.h"

int main(void) {
  char text[16];
  for (int i = 0; i < 4000000; i = i + 1) {
    text_of_int(text, sizeof text, i * 37 - 5000000);
    fputs(text, stdout);
    fputs("\n", stdout);
  }
  return 0;
}
