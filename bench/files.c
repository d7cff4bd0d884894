/* File write and read-back: 500000 numbered lines written to a file, then
 * read back line by line and summed, four times over. */
#include "text.h"

enum { ROOM = 32 };

static FILE* open_or_stop(const char* name, const char* mode) {
  FILE* h = fopen(name, mode);
  if (!h) {
    perror(name);
    exit(1);
  }
  return h;
}

int main(void) {
  const char* name = "files.out";
  char line[ROOM];
  int lines = 0;
  int sum = 0;
  for (int round = 0; round < 4; round = round + 1) {
    FILE* h = open_or_stop(name, "w");
    for (int i = 0; i < 500000; i = i + 1) {
      text_of_int(line, ROOM, i * 7 + round);
      text_append(line, ROOM, "\n");
      fputs(line, h);
    }
    fclose(h);
    h = open_or_stop(name, "r");
    while (fgets(line, ROOM, h)) {
      sum = (sum + int_of_text(line)) % 1000003;
      lines = lines + 1;
    }
    fclose(h);
  }
  printf("%d %d\n", lines, sum);
  return 0;
}
